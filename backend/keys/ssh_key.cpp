/*
 * Brings SSH private keys from different sources into one form, a public blob and a private record
 * in OpenSSH's wire encoding, and derives lines, fingerprints and key files from it. Generated
 * keys and PEM files arrive as OpenSSL keys and are encoded field by field, while an OpenSSH
 * container is opened and its two parts are taken over after a check of the type name. Input that
 * cannot be used gives nullopt, on import with a German text for the user; a failing OpenSSL
 * operation throws instead. No state is kept between calls.
 */
#include "backend/keys/ssh_key.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include "lib/base64/base64.hpp"
#include "lib/openssh/kdf_limits.hpp"
#include "lib/openssh/pem.hpp"
#include "lib/openssh/private_key.hpp"
#include "lib/openssh/wire.hpp"

namespace trelvik::backend {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
// Clears the number before freeing it, because private exponents, primes and ECDSA scalars pass
// through this type as well as public values.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

[[noreturn]] void openssl_failed() { throw std::runtime_error("OpenSSL key operation failed"); }

// SSH's mpint: big-endian, no leading zero bytes except one that keeps the sign positive.
void put_mpint(openssh::WireWriter& w, const BIGNUM* n) {
    // One zero byte is kept in front of the number, so the sign byte can be included without
    // moving anything. 0x7F goes out as 7F; 0x80 has its top bit set, would read as negative, and
    // goes out as 00 80. Zero has no bytes and becomes an empty string; the length test then also
    // keeps bytes[1] from being read past the end.
    secure::SecureBytes bytes(static_cast<std::size_t>(BN_num_bytes(n)) + 1, 0);
    int len = BN_bn2bin(n, bytes.data() + 1);
    std::span<const std::uint8_t> value(bytes.data() + 1, static_cast<std::size_t>(len));
    if (len > 0 && (bytes[1] & 0x80))
        value = std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(len) + 1);
    w.string(value);
}

// The pointer must start as null: OpenSSL then allocates the number itself and the caller owns it.
// A parameter the key does not have ends in the exception, so callers need no null check.
Bn bn_param(EVP_PKEY* key, const char* name) {
    BIGNUM* b = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &b) != 1) openssl_failed();
    return Bn(b);
}

// OpenSSL may report a curve under its own name or the NIST one, so both map to SSH's name. The
// results view string literals, not the local buffer, and stay valid after the return. An empty
// view means a curve that is not supported here.
std::string_view curve_of(EVP_PKEY* key) {
    char group[64] = {};
    size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1) return {};
    std::string_view g(group, len);
    if (g == "prime256v1" || g == "P-256") return "nistp256";
    if (g == "secp384r1" || g == "P-384") return "nistp384";
    if (g == "secp521r1" || g == "P-521") return "nistp521";
    return {};
}

// The OpenSSH blob and record of an OpenSSL key; nullopt for a type SSH does not use here.
std::optional<SshKeyMaterial> material_of(EVP_PKEY* key) {
    // Both writers append to their buffers, so the order of the calls below is the wire format:
    // the type name first, then the fields in OpenSSH's order for that type.
    SshKeyMaterial m;
    secure::SecureBytes blob;
    openssh::WireWriter pub(blob);
    openssh::WireWriter rec(m.record);
    if (EVP_PKEY_is_a(key, "ED25519")) {
        std::uint8_t public_key[32];
        secure::SecretArray<64> seed_and_public;
        // n is the buffer's capacity going in and the written length coming out, which is why it
        // is set again before the second call.
        size_t n = 32;
        if (EVP_PKEY_get_raw_public_key(key, public_key, &n) != 1 || n != 32) openssl_failed();
        n = 32;
        if (EVP_PKEY_get_raw_private_key(key, seed_and_public.data(), &n) != 1 || n != 32) openssl_failed();
        // OpenSSH's private field for Ed25519 is 64 bytes, the 32-byte seed followed by the public
        // key, while OpenSSL hands out the seed alone.
        std::copy(public_key, public_key + 32, seed_and_public.data() + 32);
        pub.string("ssh-ed25519");
        pub.string(std::span<const std::uint8_t>(public_key, 32));
        rec.string("ssh-ed25519");
        rec.string(std::span<const std::uint8_t>(public_key, 32));
        rec.string(std::span<const std::uint8_t>(seed_and_public.data(), 64));
    } else if (EVP_PKEY_is_a(key, "RSA")) {
        Bn n = bn_param(key, OSSL_PKEY_PARAM_RSA_N), e = bn_param(key, OSSL_PKEY_PARAM_RSA_E),
           d = bn_param(key, OSSL_PKEY_PARAM_RSA_D), p = bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
           q = bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR2), iqmp = bn_param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
        pub.string("ssh-rsa");
        put_mpint(pub, e.get());
        put_mpint(pub, n.get());
        rec.string("ssh-rsa");
        // The order differs from the public blob, which has e before n: the private record starts
        // with n, e and puts the coefficient before the two primes.
        for (const BIGNUM* b : {n.get(), e.get(), d.get(), iqmp.get(), p.get(), q.get()}) put_mpint(rec, b);
    } else if (EVP_PKEY_is_a(key, "EC")) {
        std::string_view curve = curve_of(key);
        if (curve.empty()) return std::nullopt;
        std::string type = "ecdsa-sha2-" + std::string(curve);
        std::uint8_t point[200];
        size_t len = 0;
        if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) != 1)
            openssl_failed();
        Bn d = bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY);
        // Blob and record begin with the same three fields for ECDSA; only the record goes on with
        // the private scalar. The largest point, uncompressed on P-521, takes 1 + 2 * 66 = 133
        // bytes and fits the buffer.
        for (auto* w : {&pub, &rec}) {
            w->string(type);
            w->string(curve);
            w->string(std::span<const std::uint8_t>(point, len));
        }
        put_mpint(rec, d.get());
    } else {
        return std::nullopt;
    }
    m.public_blob.assign(blob.begin(), blob.end());
    return m;
}

constexpr const char* kUnsupported =
    "Dieser Schlüssel kann nicht importiert werden. Unterstützt werden Ed25519-, RSA- und ECDSA-Schlüssel im "
    "OpenSSH- oder PEM-Format.";

// OpenSSL's passphrase callback. The text is passed with its length because a string_view need not
// end in a zero byte. One longer than OpenSSL's buffer is refused with -1, not cut short, since a
// shortened passphrase would be a different one.
int pem_password(char* buf, int size, int, void* user) {
    auto* pass = static_cast<std::string_view*>(user);
    if (pass->size() > static_cast<std::size_t>(size)) return -1;
    std::copy(pass->begin(), pass->end(), buf);
    return static_cast<int>(pass->size());
}

}  // namespace

SshKeyMaterial generate_ssh_key(KeyAlgorithm algorithm) {
    EVP_PKEY* raw = nullptr;
    switch (algorithm) {
        case KeyAlgorithm::Ed25519: raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
        // The cast matters: the bit count is a variadic argument that OpenSSL reads as size_t, and
        // a plain int would have the wrong width.
        case KeyAlgorithm::Rsa: raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(3072)); break;
        case KeyAlgorithm::Ecdsa: raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    }
    // Ownership is taken before the check, so the key is freed on every way out, including an
    // exception from material_of.
    Pkey key(raw);
    if (!key) openssl_failed();
    auto m = material_of(key.get());
    if (!m) openssl_failed();
    return std::move(*m);
}

std::optional<SshKeyMaterial> import_ssh_key(std::string_view text, std::string_view passphrase, std::string& error,
                                             const std::stop_token& stop) {
    // This test has to come before the one for "-----BEGIN ", which an OpenSSH file would pass
    // too.
    if (text.find("BEGIN OPENSSH PRIVATE KEY") != std::string_view::npos) {
        auto bytes = openssh::unarmor_private_key(text);
        auto container = bytes ? openssh::read_container(*bytes) : std::nullopt;
        if (!container) {
            error = kUnsupported;
            return std::nullopt;
        }
        if (container->encrypted() && passphrase.empty()) {
            error = "Der Schlüssel ist mit einer Passphrase geschützt. Bitte die Schlüssel-Passphrase eingeben.";
            return std::nullopt;
        }
        // An empty text means the cost is acceptable, so this also clears whatever the caller's
        // error held before. It must precede open_private_key, which does the derivation.
        error = openssh::container_cost_error(*container);
        if (!error.empty()) return std::nullopt;
        auto key = openssh::open_private_key(*container, secure::as_bytes(passphrase), stop);
        if (!key) {
            error = container->encrypted() ? "Die Schlüssel-Passphrase ist falsch oder die Datei ist beschädigt."
                                           : "Die Schlüsseldatei ist beschädigt.";
            return std::nullopt;
        }
        // A container can hold types the store does not take, "ssh-dss" for example, so the name
        // inside the blob decides and not the file's header.
        std::string type = key_type_of(key->public_blob);
        if (type != "ssh-ed25519" && type != "ssh-rsa" && !type.starts_with("ecdsa-sha2-nistp")) {
            error = kUnsupported;
            return std::nullopt;
        }
        return SshKeyMaterial{key->public_blob, std::move(key->record)};
    }
    if (text.find("-----BEGIN ") == std::string_view::npos) {
        error = kUnsupported;
        return std::nullopt;
    }
    // OpenSSL derives PKCS#8 keys without a way to stop it: the cost is checked first.
    error = openssh::pem_cost_error(text);
    if (!error.empty()) return std::nullopt;
    // The BIO reads the caller's text in place, without a copy, so text has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                  BIO_free);
    if (!bio) openssl_failed();
    std::string_view pass = passphrase;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, pem_password, &pass));
    if (!key) {
        // The word stands in the header of an encrypted PKCS#8 file and in the Proc-Type line of
        // older PEM files, so its presence makes a wrong passphrase the likelier cause.
        error = text.find("ENCRYPTED") != std::string_view::npos
                    ? "Die Schlüssel-Passphrase ist falsch oder die Datei ist beschädigt."
                    : kUnsupported;
        return std::nullopt;
    }
    // OpenSSL reads more than SSH uses here: a key on secp256k1, for instance, parses but has no
    // material.
    auto m = material_of(key.get());
    if (!m) error = kUnsupported;
    return m;
}

std::string key_type_of(std::span<const std::uint8_t> public_blob) {
    openssh::WireReader r(public_blob);
    std::string_view type;
    if (!r.string(type)) return {};
    return std::string(type);
}

std::string public_key_line(std::span<const std::uint8_t> public_blob, std::string_view comment) {
    std::string line = key_type_of(public_blob) + " " + base64::encode(public_blob);
    if (!comment.empty()) {
        // One line per key: a name with line breaks must not split it.
        std::string one_line(comment);
        for (char& c : one_line)
            if (c == '\n' || c == '\r') c = ' ';
        line += " " + one_line;
    }
    return line;
}

// The hash covers the raw blob, so renaming a key leaves its fingerprint unchanged. 32 digest
// bytes give 43 Base64 characters without the padding sign.
std::string key_fingerprint(std::span<const std::uint8_t> public_blob) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(public_blob.data(), public_blob.size(), digest);
    return "SHA256:" + base64::encode(std::span<const std::uint8_t>(digest, sizeof digest), base64::Padding::unpadded);
}

std::optional<SshKeyMaterial> stored_ssh_key(const Json& entry) {
    auto blob = text_member(entry, "publicBlob");
    auto record = text_member(entry, "record");
    if (!blob || !record) return std::nullopt;
    auto blob_bytes = base64::decode(*blob);
    auto record_bytes = base64::decode(*record);
    // Valid Base64 is not enough: the blob must also start with a readable, non-empty type name.
    if (!blob_bytes || !record_bytes || key_type_of(*blob_bytes).empty()) return std::nullopt;
    return SshKeyMaterial{std::vector<std::uint8_t>(blob_bytes->begin(), blob_bytes->end()), std::move(*record_bytes)};
}

// Throws when the container cannot be built; the result stays in a SecureString because it holds
// the private key in the clear.
secure::SecureString unencrypted_openssh_text(const SshKeyMaterial& key) {
    auto container = openssh::plain_private_key({key.public_blob, key.record, {}});
    if (!container) openssl_failed();
    return openssh::armor_private_key(*container);
}

}  // namespace trelvik::backend
