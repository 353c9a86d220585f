#pragma once
// Writing a private key for SSH clients under an export passphrase: the one form that
// qelt-key-export and the backend's private key export both produce (aes256-ctr,
// bcrypt with 16 rounds and a fresh salt, PEM with 70-character lines and LF endings).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/openssh/private_key.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {

inline constexpr std::uint32_t kExportRounds = 16;
inline constexpr const char* kExportCipher = "aes256-ctr";
inline constexpr std::size_t kExportPassphraseMin = 12;
inline constexpr std::size_t kExportPassphraseMax = 1024;
inline constexpr const char* kExportPassphraseLength = "Export-Passphrase muss 12 bis 1.024 Zeichen enthalten";

// 12 to 1,024 characters (Unicode scalar values, not bytes); false for invalid UTF-8.
bool export_passphrase_fits(std::string_view passphrase) noexcept;

// The PEM text of the key sealed under the passphrase, or nullopt with the key layer's
// reason in `error`. The passphrase's length is the caller's check.
std::optional<secure::SecureString> export_private_key(const PrivateKey& key, std::span<const std::uint8_t> passphrase,
                                                       std::string& error);

}  // namespace trelvik::openssh
