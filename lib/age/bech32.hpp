#pragma once
// Bech32 (BIP 173 checksum) as age uses it for its key texts: no length limit,
// one case per text, the prefix returned in the case it was written in.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::age {

// Encodes in lower case, or in upper case when upper is set (identities). The text
// can be a secret key, so it comes in wiped storage.
secure::SecureString bech32_encode(std::string_view prefix, std::span<const std::uint8_t> data, bool upper);

struct Bech32Decoded {
    std::string prefix;
    secure::SecureBytes data;
};
std::optional<Bech32Decoded> bech32_decode(std::string_view text);

}  // namespace trelvik::age
