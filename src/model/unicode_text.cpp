/*
 * Folds, trims and splits UTF-8 text, with utf8proc doing the decoding and the case mapping.
 * Trimming and splitting share whitespace_at, which reports the byte length of a space character
 * so that callers can step over it whole. Both return views into the caller's text, which must
 * outlive them. Malformed bytes count as ordinary non-space text and pass through.
 */
#include "model/unicode_text.hpp"

#include <utf8proc.h>

#include "lib/json/utf8.hpp"

namespace trelvik {

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // ASCII skips the decoder; lower case lies 32 above upper case, so 'A' (65) becomes 'a'
        // (97).
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : static_cast<char>(b));
            ++i;
            continue;
        }
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
        if (n <= 0) {  // not UTF-8: keep the byte
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // The one unconditional lower-case mapping to several characters; the
        // simple mapping of the tables would drop its dot.
        if (c == 0x0130) {
            out.push_back('i');
            json::append_utf8(out, 0x0307);
        } else {
            json::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(c)));
        }
        i += static_cast<std::size_t>(n);
    }
    return out;
}

bool is_unicode_whitespace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Length of the White_Space character starting at `i`, or 0.
std::size_t whitespace_at(std::string_view text, std::size_t i) {
    // A malformed sequence gives 0 like a visible character, so a lone byte 0x85 is no space
    // although U+0085, encoded as C2 85, is one.
    utf8proc_int32_t c = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + i,
                                    static_cast<utf8proc_ssize_t>(text.size() - i), &c);
    if (n <= 0 || !is_unicode_whitespace(static_cast<char32_t>(c))) return 0;
    return static_cast<std::size_t>(n);
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto n = whitespace_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character (at most 4 bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The decoded character must end exactly at the current end; otherwise stray continuation
        // bytes behind a space would be cut off with it.
        const auto n = whitespace_at(text, start);
        if (n == 0 || start + n != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto n = whitespace_at(text, i);
        // Stepping one byte is enough here: a continuation byte inside a longer character does not
        // decode by itself, so it cannot pass for a space.
        if (n == 0) {
            ++i;
            continue;
        }
        // With two spaces in a row `start` already equals `i` at the second one, so no empty word
        // is added.
        if (i > start) words.push_back(text.substr(start, i - start));
        i += n;
        start = i;
    }
    if (text.size() > start) words.push_back(text.substr(start));
    return words;
}

}  // namespace trelvik
