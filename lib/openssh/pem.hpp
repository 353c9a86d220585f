#pragma once
// The PEM armour of OpenSSH private keys: the "OPENSSH PRIVATE KEY" label around the
// Base64 form of the binary container.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::openssh {

// The container bytes; nullopt for another label (PKCS#1, PKCS#8, ...), a missing end
// line, text around the armour or Base64 that is not canonical. Lines may end in LF or
// CRLF and may have any length; white space around the whole text is ignored.
std::optional<secure::SecureBytes> unarmor_private_key(std::string_view pem);

// LF line endings, Base64 lines of 70 characters.
secure::SecureString armor_private_key(std::span<const std::uint8_t> container);

}  // namespace trelvik::openssh
