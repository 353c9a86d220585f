#pragma once
// The ciphers that may protect the private section of an OpenSSH key file, with the
// sizes the format derives from them: bcrypt_pbkdf yields key_size + iv_size bytes, the
// section is padded to block_size, and AEAD ciphers append auth_size tag bytes after it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {

enum class CipherMode { none, ctr, cbc, gcm, chacha_poly };

struct CipherInfo {
    std::string_view name;
    CipherMode mode;
    std::size_t key_size;
    std::size_t iv_size;
    std::size_t block_size;
    std::size_t auth_size;
};

// nullptr for a name this reader does not support.
const CipherInfo* find_cipher(std::string_view name) noexcept;

// `key_iv` is the KDF output: key then IV. Appends ciphertext (and tag) to out.
bool encrypt_section(const CipherInfo& cipher, std::span<const std::uint8_t> key_iv,
                     std::span<const std::uint8_t> plain, secure::SecureBytes& out);
// False on a wrong tag or a length that is not whole blocks.
bool decrypt_section(const CipherInfo& cipher, std::span<const std::uint8_t> key_iv,
                     std::span<const std::uint8_t> cipher_text, std::span<const std::uint8_t> tag,
                     secure::SecureBytes& out);

}  // namespace trelvik::openssh
