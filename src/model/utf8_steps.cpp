/*
 * Decodes one code point at a byte position and steps forward or back by whole characters. Both
 * steps take their lengths from utf8_char_at, so they agree on where characters begin, malformed
 * bytes included.
 */
#include "model/utf8_steps.hpp"

#include "lib/json/utf8.hpp"

namespace trelvik {

Utf8Char utf8_char_at(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    const std::size_t length = json::utf8_sequence_length(rest);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
    switch (length) {
        // The lead byte gives the high bits and each continuation byte six more: C3 A9 becomes (3
        // << 6) | 0x29 = 0xE9.
        case 2: return {((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu), 2};
        case 3: return {((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu), 3};
        case 4:
            return {
                ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu),
                4};
        default: return {byte(0), 1};  // ASCII, or a byte that starts no well-formed character
    }
}

std::size_t next_char(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    return at + utf8_char_at(text, at).length;
}

// Tries the longer lengths first and accepts a start only if its character ends exactly at `at`;
// in "aé", position 3 leads back to 1. If none fits, it steps one byte.
std::size_t previous_char(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    if (at > text.size()) return text.size();
    // The character that ends at `at` starts at most three bytes before it.
    for (std::size_t back = 4; back >= 2; --back)
        if (back <= at && utf8_char_at(text, at - back).length == back) return at - back;
    return at - 1;
}

}  // namespace trelvik
