#pragma once
// UTF-8 as the helper tools' requests must be: well-formed, shortest form, no surrogate
// code points, nothing above U+10FFFF.
#include <cstddef>
#include <optional>
#include <string_view>

namespace trelvik::json {

bool is_valid_utf8(std::string_view text) noexcept;
// Length of the well-formed sequence that starts the text (1 to 4), or 0 when the text
// does not start with one (or is empty).
std::size_t utf8_sequence_length(std::string_view text) noexcept;
// Number of Unicode scalar values, or nullopt when the text is not valid UTF-8.
std::optional<std::size_t> count_scalars(std::string_view text) noexcept;
// The longest start of a valid UTF-8 text that has at most max_bytes bytes and does not
// split a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;
// The UTF-8 form of a code point (utf8proc's encoder): its length, or 0 for a value
// above U+10FFFF, which has none.
std::size_t encode_utf8(char32_t c, char (&out)[4]) noexcept;
// Appends the UTF-8 form of a code point to out; nothing for a value above U+10FFFF.
template <class Text>
void append_utf8(Text& out, char32_t c) {
    char bytes[4];
    const std::size_t length = encode_utf8(c, bytes);
    for (std::size_t i = 0; i < length; ++i) out.push_back(bytes[i]);
}

}  // namespace trelvik::json
