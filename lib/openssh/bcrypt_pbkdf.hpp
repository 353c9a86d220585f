#pragma once
// bcrypt_pbkdf: the key derivation of OpenSSH's private key files. Each round hashes
// with SHA-512 and runs the salted Blowfish schedule 64 times; output bytes are spread
// across the blocks so that every byte of the key costs all rounds.
#include <cstdint>
#include <span>
#include <stop_token>

namespace trelvik::openssh {

// Fills `out` (1 to 1024 bytes); false for an empty passphrase or salt, no rounds or a
// bad output size, as the derivation is undefined there, and false as soon as `stop`
// stops (it is looked at every round).
bool bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::span<std::uint8_t> out, const std::stop_token& stop = {});

}  // namespace trelvik::openssh
