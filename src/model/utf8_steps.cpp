#include "model/utf8_steps.hpp"

namespace trelvik {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// Length of the sequence that `lead` announces; 1 for a byte that starts none.
std::size_t announced_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

}  // namespace

Utf8Char utf8_char_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t length = announced_length(byte(0));
    if (length == 1 || at + length > text.size()) return {byte(0), 1};
    for (std::size_t i = 1; i < length; ++i)
        if (!continuation(byte(i))) return {byte(0), 1};
    switch (length) {
        case 2: return {((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu), 2};
        case 3: return {((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu), 3};
        default:
            return {
                ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu),
                4};
    }
}

std::size_t next_char(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    return at + utf8_char_at(text, at).length;
}

std::size_t previous_char(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    if (at > text.size()) return text.size();
    // Back over at most three continuation bytes to a lead whose sequence ends at `at`.
    for (std::size_t back = 1; back <= 4 && back <= at; ++back) {
        const std::size_t start = at - back;
        if (continuation(static_cast<unsigned char>(text[start])) && back < 4 && start > 0) continue;
        if (start + utf8_char_at(text, start).length == at) return start;
        break;
    }
    return at - 1;
}

}  // namespace trelvik
