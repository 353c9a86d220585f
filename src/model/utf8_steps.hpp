// Stepping through UTF-8 text one code point at a time. A byte that does not start
// a well-formed sequence (a stray continuation byte, a cut-off or overlong sequence)
// counts as one character of its own, so that every byte of any text is reachable
// and no step ever lands inside a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace trelvik {

// The code point that starts at byte `at` (at < text.size()) and its length in bytes.
struct Utf8Char {
    unsigned code = 0;
    std::size_t length = 1;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t at);

// The start of the character after the one at `at` (text.size() at the end).
std::size_t next_char(std::string_view text, std::size_t at);
// The start of the character before `at` (0 at the start).
std::size_t previous_char(std::string_view text, std::size_t at);

}  // namespace trelvik
