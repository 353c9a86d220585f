/*
 * Escapes text by walking it one UTF-8 character at a time: what cannot be decoded or would not be
 * seen becomes an ASCII escape, the rest is copied unchanged.
 */
#include "backend/broker/one_line_text.hpp"

#include <cstdio>
#include <utf8proc.h>

namespace trelvik::backend {

namespace {

bool hidden(utf8proc_int32_t c) {
    const utf8proc_property_t* p = utf8proc_get_property(c);
    switch (p->category) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_CS: return true;
        // Catches invisible characters of other categories, such as U+3164, a filler that counts
        // as a letter.
        default: return p->ignorable;
    }
}

}  // namespace

std::string one_line_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
        char code[16];
        if (n <= 0) {
            // Only one byte is skipped, so decoding resumes right behind it: the bytes FF 41 give
            // \xFF and then A.
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(bytes[i]));
            out += code;
            ++i;
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (hidden(c)) {
            // Four digits are the minimum, not the limit: U+202E, but also U+E0001.
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            out += code;
        } else {
            out.append(text.substr(i, static_cast<std::size_t>(n)));
        }
        i += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace trelvik::backend
