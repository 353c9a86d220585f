#pragma once
// The few OpenSSL 3 primitives age is built from, in the shapes age uses them.
// Failures of OpenSSL itself (allocation) throw std::runtime_error; a failed
// authentication or a refused key is a false return.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "lib/secure/secure_memory.hpp"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace trelvik::age {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kNonceSize = 12;

void random_bytes(std::span<std::uint8_t> out);

void hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt, std::string_view info,
                 std::span<std::uint8_t> out);

void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, 32> out);

// The public key of an X25519 private key.
void x25519_public_key(std::span<const std::uint8_t, 32> secret, std::span<std::uint8_t, 32> public_key);
// Diffie-Hellman; false if the peer's key gives the all-zero secret (a low-order point).
bool x25519_shared(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t, 32> peer,
                   std::span<std::uint8_t, 32> shared);

// scrypt with r = 8, p = 1 and N = 2^log_n, with OpenSSL's memory cap raised to what N needs.
void scrypt_derive(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt, int log_n,
                   std::span<std::uint8_t> out);

// ChaCha20-Poly1305 under one key for many messages; the tag follows the ciphertext.
class ChaChaPoly {
public:
    explicit ChaChaPoly(std::span<const std::uint8_t, kKeySize> key);
    ~ChaChaPoly();
    ChaChaPoly(const ChaChaPoly&) = delete;
    ChaChaPoly& operator=(const ChaChaPoly&) = delete;

    // Writes plaintext.size() + kTagSize bytes to out.
    void seal(std::span<const std::uint8_t, kNonceSize> nonce, std::span<const std::uint8_t> plaintext,
              std::uint8_t* out);
    // Writes sealed.size() - kTagSize bytes to out (also on failure: the caller wipes or discards them).
    bool open(std::span<const std::uint8_t, kNonceSize> nonce, std::span<const std::uint8_t> sealed, std::uint8_t* out);

private:
    EVP_CIPHER_CTX* seal_ctx_ = nullptr;
    EVP_CIPHER_CTX* open_ctx_ = nullptr;
    secure::SecretArray<kKeySize> key_;
};

}  // namespace trelvik::age
