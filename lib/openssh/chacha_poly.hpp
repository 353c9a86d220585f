#pragma once
// OpenSSH's chacha20-poly1305@openssh.com as its key files use it: the first 32 of the
// 64 key bytes drive ChaCha20 (the 64-bit-nonce variant, nonce = sequence number 0);
// block 0 of that stream is the one-time Poly1305 key, the data is encrypted from
// block 1 on, and the tag is Poly1305 over the ciphertext. The other 32 key bytes
// encrypt packet lengths, which key files do not have.
#include <cstdint>
#include <span>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {

constexpr std::size_t kChachaPolyKeySize = 64;
constexpr std::size_t kChachaPolyTagSize = 16;

// Appends the ciphertext and the tag to out.
bool chacha_poly_encrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plain,
                         secure::SecureBytes& out);
// Checks the tag before decrypting anything; false when it does not match.
bool chacha_poly_decrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> cipher,
                         std::span<const std::uint8_t> tag, secure::SecureBytes& out);

}  // namespace trelvik::openssh
