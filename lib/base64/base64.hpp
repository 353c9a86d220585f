#pragma once
// Standard-alphabet Base64 (A-Z, a-z, 0-9, "+", "/"). Decoding is strict: only the one
// canonical text of some data is accepted (no white space, no foreign characters, padding
// exactly as encoding writes it, unused low bits of the last character zero), so two texts
// never mean the same bytes. Padded is the helper tools' form; unpadded is the age header's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::base64 {

enum class Padding { padded, unpadded };

std::size_t encoded_size(std::size_t data_size, Padding padding = Padding::padded) noexcept;
// Writes exactly encoded_size(data.size(), padding) characters to out.
void encode_to(std::span<const std::uint8_t> data, char* out, Padding padding = Padding::padded) noexcept;
std::string encode(std::span<const std::uint8_t> data, Padding padding = Padding::padded);
// For texts that carry a secret (a Base64 plaintext in an answer).
secure::SecureString encode_secure(std::span<const std::uint8_t> data, Padding padding = Padding::padded);

// nullopt for any text that is not the canonical encoding of some bytes.
std::optional<secure::SecureBytes> decode(std::string_view text, Padding padding = Padding::padded);
// The number of bytes a text decodes to, or nullopt when its length or padding already
// rules it out; decode_to then writes exactly that many bytes, and returns false for
// every text that decode() refuses (out may hold partial output then). out may be the
// text's own first byte: each step writes behind what it has read, so a large text is
// decoded where it stands.
std::optional<std::size_t> decoded_size(std::string_view text, Padding padding = Padding::padded) noexcept;
bool decode_to(std::string_view text, std::uint8_t* out, Padding padding = Padding::padded) noexcept;
inline std::optional<secure::SecureBytes> decode_unpadded(std::string_view text) {
    return decode(text, Padding::unpadded);
}

}  // namespace trelvik::base64
