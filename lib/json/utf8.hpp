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
// Appends the UTF-8 form of a scalar value (no surrogates, at most U+10FFFF) to out.
template <class Text>
void append_utf8(Text& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace trelvik::json
