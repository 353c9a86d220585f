#pragma once
// The OpenSSH private key container ("openssh-key-v1"): reading it, opening its private
// section, and writing a key again under a new passphrase.
//
// Container: magic, cipher name, KDF name, KDF options, key count (1), public key blob,
// private section (encrypted unless the cipher is "none"), then the AEAD tag if any.
// Private section: two equal check numbers, the key record, its comment, and padding
// bytes 1, 2, 3, ... up to the cipher's block size.
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {

struct KeyContainer {
    std::string cipher;
    std::string kdf;
    std::vector<std::uint8_t> salt;  // bcrypt only
    std::uint32_t rounds = 0;        // bcrypt only
    std::vector<std::uint8_t> public_blob;
    secure::SecureBytes section;  // as stored: ciphertext, or plaintext for "none"
    std::vector<std::uint8_t> tag;
    bool encrypted() const noexcept { return cipher != "none"; }
};

// The decrypted key: its record (type name and private fields) and its comment, which is
// everything that is carried over into a re-encrypted file.
struct PrivateKey {
    std::vector<std::uint8_t> public_blob;
    secure::SecureBytes record;
    secure::SecureBytes comment;
};

// Reads the container's outer structure. Fails for a bad magic, more or fewer than one
// key, an unsupported key type in the public blob, an unencrypted container that names
// a KDF (or the reverse), or bytes that do not fit the structure. Unknown ciphers and
// KDFs of encrypted containers are left to open_private_key, which is where a passphrase
// would be needed.
std::optional<KeyContainer> read_container(std::span<const std::uint8_t> bytes);

// Decrypts (when encrypted) and checks the private section: check numbers equal, one key
// record of the public blob's key, the comment, and exact padding. Any mismatch - which is
// how a wrong passphrase shows with the unauthenticated ciphers - fails, and so do bcrypt
// rounds above kMaxBcryptRounds (check container_cost_error first to say why) and a
// stop through `stop` during the derivation.
std::optional<PrivateKey> open_private_key(const KeyContainer& container, std::span<const std::uint8_t> passphrase,
                                           const std::stop_token& stop = {});

// The key encrypted under `passphrase` with `cipher_name` and bcrypt, a fresh random salt
// of 16 bytes and a fresh check number. Returns the container bytes, or nullopt with a
// reason in `error`.
std::optional<secure::SecureBytes> seal_private_key(const PrivateKey& key, std::span<const std::uint8_t> passphrase,
                                                    std::string_view cipher_name, std::uint32_t rounds,
                                                    std::string& error);

// The key in an unencrypted container (cipher and KDF "none", padding to 8 bytes), for
// a library that logs in with it; nullopt when the random number generator fails.
std::optional<secure::SecureBytes> plain_private_key(const PrivateKey& key);

}  // namespace trelvik::openssh
