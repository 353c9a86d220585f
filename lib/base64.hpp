#pragma once
// Standard-alphabet Base64 (A–Z, a–z, 0–9, "+", "/"). Decoding is strict: only the
// one canonical text of some data is accepted, so two texts never mean the same
// bytes. Padded is the tools' form; unpadded is the age header's form.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/secure_memory.hpp"

namespace trelvik {

enum class Base64Padding { Padded, Unpadded };

std::size_t base64_encoded_size(std::size_t data_size, Base64Padding padding) noexcept;
// Writes exactly base64_encoded_size(...) characters to out.
void base64_encode_to(std::span<const std::uint8_t> data, char* out, Base64Padding padding) noexcept;
std::string base64_encode(std::span<const std::uint8_t> data, Base64Padding padding = Base64Padding::Padded);

// Replaces out with the decoded bytes; on a non-canonical text returns false and leaves out empty.
bool base64_decode(std::string_view text, SecureBytes& out, Base64Padding padding = Base64Padding::Padded);
// Size the text decodes to if it is well-formed in its length and padding; used to bound work first.
std::size_t base64_decoded_size_bound(std::size_t text_size) noexcept;

}  // namespace trelvik
