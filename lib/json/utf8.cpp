/*
 * Checks, measures, cuts and writes UTF-8 text. utf8_sequence_length judges the one sequence at
 * the start of a text; count_scalars walks a whole text with it, and is_valid_utf8 only asks
 * whether that walk reached the end. utf8_prefix looks at bit patterns alone and so relies on its
 * text being valid already.
 */
#include "lib/json/utf8.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace trelvik::json {

std::size_t utf8_sequence_length(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (text.empty()) return 0;
    unsigned char c = *p;
    std::size_t len;
    // The smallest code point that needs this length, to refuse longer forms than necessary: C0 80
    // decodes to 0, which is below 0x80.
    char32_t min;
    char32_t cp;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to p[len - 1].
    if (text.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::optional<std::size_t> count_scalars(std::string_view text) noexcept {
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t count = 0;
    while (p < end) {
        // Requests are mostly ASCII (Base64 payloads): take eight plain bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // A byte outside ASCII has its top bit set, so the test works in either byte order.
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                count += 8;
                continue;
            }
        }
        std::size_t len = utf8_sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)));
        if (len == 0) return std::nullopt;
        p += len;
        ++count;
    }
    return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    // text[end] exists because the text is longer than max_bytes. With 61 C3 A9 and a limit of 2,
    // text[2] is a continuation byte, so end drops to 1, where C3 starts a character, and only 61
    // is kept.
    std::size_t end = max_bytes;
    // Back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool is_valid_utf8(std::string_view text) noexcept { return count_scalars(text).has_value(); }

std::size_t encode_utf8(char32_t c, char (&out)[4]) noexcept {
    if (c > 0x10FFFF) return 0;
    utf8proc_uint8_t bytes[4];
    const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
    for (utf8proc_ssize_t i = 0; i < length; ++i) out[i] = static_cast<char>(bytes[i]);
    return static_cast<std::size_t>(length);
}

}  // namespace trelvik::json
