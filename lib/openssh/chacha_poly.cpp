/*
 * Encrypts with ChaCha20 and authenticates the ciphertext with Poly1305, both through OpenSSL's
 * EVP interface. Encrypting and decrypting start alike: check the sizes, then take the Poly1305
 * key from block 0 of the key stream. Encrypting then writes the ciphertext and computes the tag
 * over it, while decrypting compares the tag first. As the nonce is fixed at zero, a key may
 * encrypt only one text; a second one would meet the same key stream and the same Poly1305 key.
 */
#include "lib/openssh/chacha_poly.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace trelvik::openssh {
namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// ChaCha20 of `in` from 64-byte block `counter` under nonce 0. OpenSSL's IV is the
// 32-bit little-endian block counter followed by 96 nonce bits; with OpenSSH's 64-bit
// nonce of zero, the 64-bit counter's high half lands in nonce bits that stay zero.
bool chacha20(std::span<const std::uint8_t> key, std::uint32_t counter, const std::uint8_t* in, std::size_t size,
              std::uint8_t* out) {
    std::uint8_t iv[16] = {};
    // Setting the low byte is enough for the starting blocks 0 and 1 used here; OpenSSL counts on
    // by itself.
    iv[0] = static_cast<std::uint8_t>(counter);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int produced = 0;
    // Empty data skips the update and leaves produced at 0, which equals size. The cast to int
    // relies on the callers' size limit. A stream cipher holds no bytes back, so no final call is
    // needed.
    return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_chacha20(), nullptr, key.data(), iv) == 1 &&
           (size == 0 || EVP_EncryptUpdate(ctx.get(), out, &produced, in, static_cast<int>(size)) == 1) &&
           static_cast<std::size_t>(produced) == size;
}

// key must point to 32 bytes and tag to room for kChachaPolyTagSize bytes.
bool poly1305(const std::uint8_t* key, std::span<const std::uint8_t> data, std::uint8_t* tag) {
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
    if (!mac) return false;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    std::size_t size = 0;
    return ctx && EVP_MAC_init(ctx.get(), key, 32, nullptr) == 1 &&
           EVP_MAC_update(ctx.get(), data.data(), data.size()) == 1 &&
           EVP_MAC_final(ctx.get(), tag, &size, kChachaPolyTagSize) == 1 && size == kChachaPolyTagSize;
}

bool poly_key(std::span<const std::uint8_t> key, secure::SecretArray<32>& out) {
    static constexpr std::uint8_t kZero[32] = {};
    // Encrypting zeros yields the key stream itself.
    return chacha20(key.first(32), 0, kZero, 32, out.data());
}

}  // namespace

bool chacha_poly_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain,
                         secure::SecureBytes& out) {
    if (key.size() != kChachaPolyKeySize || plain.size() > 0x7fffffff) return false;
    secure::SecretArray<32> mac_key;
    if (!poly_key(key, mac_key)) return false;
    // out may already hold data, so the new part starts at its old end. plain must not point into
    // out, because resize can move the storage.
    std::size_t start = out.size();
    out.resize(start + plain.size() + kChachaPolyTagSize);
    if (!chacha20(key.first(32), 1, plain.data(), plain.size(), out.data() + start)) return false;
    // Only the ciphertext just written goes into the tag, not what out held before.
    return poly1305(mac_key.data(), std::span<const std::uint8_t>(out.data() + start, plain.size()),
                    out.data() + start + plain.size());
}

bool chacha_poly_decrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> cipher,
                         std::span<const std::uint8_t> tag, secure::SecureBytes& out) {
    if (key.size() != kChachaPolyKeySize || tag.size() != kChachaPolyTagSize || cipher.size() > 0x7fffffff) {
        return false;
    }
    secure::SecretArray<32> mac_key;
    std::uint8_t expected[kChachaPolyTagSize];
    if (!poly_key(key, mac_key) || !poly1305(mac_key.data(), cipher, expected)) return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ. Up to here out is untouched.
    if (CRYPTO_memcmp(expected, tag.data(), kChachaPolyTagSize) != 0) return false;
    std::size_t start = out.size();
    out.resize(start + cipher.size());
    // ChaCha20 XORs with its key stream, so the encrypting function also decrypts.
    return chacha20(key.first(32), 1, cipher.data(), cipher.size(), out.data() + start);
}

}  // namespace trelvik::openssh
