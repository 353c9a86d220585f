/*
 * Wraps OpenSSL's random source, HKDF, HMAC, X25519, scrypt and ChaCha20-Poly1305 behind spans of
 * known size. OpenSSL objects created per call are held by smart pointers, so a throw releases
 * them. The cipher class instead keeps one context per direction, created on first use and reused
 * with a new nonce for each message. Those contexts change with every call, so threads need a
 * cipher object each.
 */
#include "lib/age/primitives.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <stdexcept>

namespace trelvik::age {
namespace {

[[noreturn]] void openssl_failure(const char* what) { throw std::runtime_error(what); }

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

EVP_KDF* hkdf_algorithm() {
    // Fetched once, on first use, and kept for the life of the process; initialization of a local
    // static is thread-safe. A failed fetch is kept too, so later calls throw as well.
    static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) openssl_failure("HKDF unavailable");
    return kdf;
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    // RAND_bytes takes an int length, so a larger request throws instead of being cut short by the
    // cast.
    if (out.size() > INT_MAX || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
        openssl_failure("random source failed");
}

void hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                 std::span<std::uint8_t> out) {
    std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter> ctx(EVP_KDF_CTX_new(hkdf_algorithm()));
    if (!ctx) openssl_failure("HKDF context");
    // A writable array because the parameter constructor takes a non-const char pointer. The
    // length 0 passed with it means that OpenSSL measures the string itself.
    char digest[] = "SHA256";
    // An empty salt is passed as absent: HKDF then uses a block of zeros, as RFC 5869 says.
    OSSL_PARAM params[5];
    // Counts the entries in use: four with a salt, three without. The end marker goes right after
    // them, so the array of five is just large enough.
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size());
    if (!salt.empty())
        params[n++] =
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size());
    params[n] = OSSL_PARAM_construct_end();
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) openssl_failure("HKDF failed");
}

void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, 32> out) {
    std::size_t len = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(), data.size(),
                  out.data(), out.size(), &len) == nullptr ||
        len != out.size())
        openssl_failure("HMAC failed");
}

void x25519_public_key(std::span<const std::uint8_t, 32> secret, std::span<std::uint8_t, 32> public_key) {
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
    std::size_t len = public_key.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &len) != 1 || len != 32)
        openssl_failure("X25519 key");
}

bool x25519_shared(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t, 32> peer,
                   std::span<std::uint8_t, 32> shared) {
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()));
    Pkey other(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size()));
    // X25519 accepts any 32 bytes as a raw key, so a null here means that the library failed, and
    // it throws. A peer key that is refused shows up in the derivation below and returns false.
    if (!own || !other) openssl_failure("X25519 key");
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1) openssl_failure("X25519 context");
    // In and out: the buffer's size going in, the number of bytes written coming out.
    std::size_t len = shared.size();
    // OpenSSL refuses a peer key that yields the all-zero secret; the check below
    // keeps that rule here whatever the provider does.
    if (EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1 || EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 ||
        len != 32) {
        secure::wipe(shared.data(), shared.size());
        return false;
    }
    // ORs all 32 bytes together with no early exit, so the loop does the same work whatever the
    // secret holds.
    std::uint8_t any = 0;
    for (auto b : shared) any |= b;
    return any != 0;
}

void scrypt_derive(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt, int log_n,
                   std::span<std::uint8_t> out) {
    // The shift needs log_n below 64; the passphrase code keeps it between 1 and 22. For 18, N is
    // 262144 and the main table takes 128 * 8 * N bytes, which is 256 MiB. The cap also allows for
    // two scratch blocks, the p block and 4096 bytes of slack.
    const std::uint64_t n = std::uint64_t{1} << log_n, r = 8, p = 1;
    // OpenSSL's default cap is 32 MiB (work factor 15); work factor 20 needs 1 GiB.
    const std::uint64_t max_memory = 128 * r * (n + 2) + 128 * r * p + 4096;
    if (EVP_PBE_scrypt(reinterpret_cast<const char*>(passphrase.data()), passphrase.size(), salt.data(), salt.size(), n,
                       r, p, max_memory, out.data(), out.size()) != 1)
        openssl_failure("scrypt failed");
}

ChaChaPoly::ChaChaPoly(std::span<const std::uint8_t, kKeySize> key) { std::memcpy(key_.data(), key.data(), kKeySize); }

ChaChaPoly::~ChaChaPoly() {
    EVP_CIPHER_CTX_free(seal_ctx_);
    EVP_CIPHER_CTX_free(open_ctx_);
}

void ChaChaPoly::seal(std::span<const std::uint8_t, kNonceSize> nonce, std::span<const std::uint8_t> plaintext,
                      std::uint8_t* out) {
    // The cipher and key are set once. Later calls pass only a nonce, which keeps the key already
    // loaded and saves a setup per message.
    if (seal_ctx_ == nullptr) {
        seal_ctx_ = EVP_CIPHER_CTX_new();
        if (seal_ctx_ == nullptr ||
            EVP_EncryptInit_ex(seal_ctx_, EVP_chacha20_poly1305(), nullptr, key_.data(), nullptr) != 1)
            openssl_failure("ChaCha20-Poly1305 context");
    }
    int len = 0;
    // Each call restarts the context with the caller's nonce, which must not repeat under this
    // key. An empty plaintext skips the update, and the result is the tag alone. The final step
    // adds no bytes for this stream cipher, so the tag belongs exactly at plaintext.size(): a
    // 16-byte file key becomes 32 bytes.
    if (plaintext.size() > INT_MAX || EVP_EncryptInit_ex(seal_ctx_, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
        (!plaintext.empty() &&
         EVP_EncryptUpdate(seal_ctx_, out, &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1) ||
        EVP_EncryptFinal_ex(seal_ctx_, out + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(seal_ctx_, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + plaintext.size()) != 1)
        openssl_failure("ChaCha20-Poly1305 seal");
}

bool ChaChaPoly::open(std::span<const std::uint8_t, kNonceSize> nonce, std::span<const std::uint8_t> sealed,
                      std::uint8_t* out) {
    // Too short to hold a tag, or too long for OpenSSL's int lengths: refused with nothing written
    // to out. The first test also keeps the subtraction below from wrapping.
    if (sealed.size() < kTagSize || sealed.size() > INT_MAX) return false;
    if (open_ctx_ == nullptr) {
        open_ctx_ = EVP_CIPHER_CTX_new();
        if (open_ctx_ == nullptr ||
            EVP_DecryptInit_ex(open_ctx_, EVP_chacha20_poly1305(), nullptr, key_.data(), nullptr) != 1)
            openssl_failure("ChaCha20-Poly1305 context");
    }
    const std::size_t n = sealed.size() - kTagSize;
    int len = 0;
    // A local copy, because the control call takes a non-const pointer and the input is const.
    std::uint8_t tag[kTagSize];
    std::memcpy(tag, sealed.data() + n, kTagSize);
    // The expected tag has to be set before the final step, which does the comparison. A failure
    // up to this point is OpenSSL's own and throws.
    if (EVP_DecryptInit_ex(open_ctx_, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
        (n != 0 && EVP_DecryptUpdate(open_ctx_, out, &len, sealed.data(), static_cast<int>(n)) != 1) ||
        EVP_CIPHER_CTX_ctrl(open_ctx_, EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) != 1)
        openssl_failure("ChaCha20-Poly1305 open");
    // Only now is the plaintext authenticated, though it is already in out; on false the caller
    // must not use it.
    return EVP_DecryptFinal_ex(open_ctx_, out + len, &len) == 1;
}

}  // namespace trelvik::age
