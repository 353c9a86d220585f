/*
 * Turns pixels into text by table look-up, building the eight characters of a pixel in one 64-bit
 * word instead of writing them singly.
 */
#include "backend/remote/hex_frame.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace trelvik::backend::remote {

namespace {

// Two digit characters per byte value, in memory order, as one 16-bit unit.
constexpr std::array<std::uint16_t, 256> make_table() {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::uint16_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        auto hi = static_cast<std::uint16_t>(static_cast<unsigned char>(digits[v >> 4]));
        auto lo = static_cast<std::uint16_t>(static_cast<unsigned char>(digits[v & 15]));
        if constexpr (std::endian::native == std::endian::little) {
            // The low byte comes first in memory, so the entry for 0x1A holds '1' low and 'A' high
            // and reads "1A".
            t[v] = static_cast<std::uint16_t>(hi | (lo << 8));
        } else {
            t[v] = static_cast<std::uint16_t>((hi << 8) | lo);
        }
    }
    return t;
}
constexpr auto kTable = make_table();

}  // namespace

void append_hex_frame(std::span<const std::uint8_t> pixels, std::string& out) {
    static_assert(std::endian::native == std::endian::little, "pixel packing assumes a little-endian machine");
    // One to three bytes left over at the end make no pixel and are ignored.
    const std::size_t count = pixels.size() / 4;
    const std::size_t start = out.size();
    out.resize(start + count * 8);
    // Taken after resize, which may move the buffer.
    char* dst = out.data() + start;
    const std::uint8_t* src = pixels.data();
    constexpr std::uint64_t kAlpha = std::uint64_t{'F'} << 48 | std::uint64_t{'F'} << 56;
    for (std::size_t i = 0; i < count; ++i, src += 4, dst += 8) {
        // Each entry fills two of the eight bytes and kAlpha the last two: 12 AB 00 gives
        // "12AB00FF". The fourth source byte is not read.
        std::uint64_t word = std::uint64_t{kTable[src[0]]} | std::uint64_t{kTable[src[1]]} << 16 |
                             std::uint64_t{kTable[src[2]]} << 32 | kAlpha;
        std::memcpy(dst, &word, 8);
    }
}

}  // namespace trelvik::backend::remote
