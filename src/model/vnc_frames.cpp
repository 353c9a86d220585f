/*
 * Holds the stateless arithmetic of the remote desktop: decoding hex pictures, checking their
 * size, choosing keysyms and scaling pointer positions. Wheel deltas are the exception, since the
 * fraction of a step is carried between calls in a remainder the caller owns.
 */
#include "model/vnc_frames.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "platform/key_codes.hpp"

namespace trelvik {

namespace {

// The value of each byte as an upper-case hexadecimal digit, 0xFF for any other.
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
    // Built at compile time. Valid digits stay below 0x10 and everything else is 0xFF, so the
    // upper four bits alone tell a bad character.
    std::array<std::uint8_t, 256> table{};
    table.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_hex_frame(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.size() / 2);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Any bad digit sets the high bits of `bad`; tested once at the end, so that
    // the loop has no branch per byte (a whole desktop is 8 million digits).
    unsigned bad = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned high = kHexValue[in[2 * i]], low = kHexValue[in[2 * i + 1]];
        bad |= high | low;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | (low & 0x0F));
    }
    if (bad & 0xF0) return std::nullopt;
    return bytes;
}

bool acceptable_frame(std::uint64_t width, std::uint64_t height, std::size_t text_length) {
    if (width == 0 || height == 0) return false;
    // Dividing instead of multiplying keeps huge sizes from overflowing, and the bound it sets
    // makes the product in the next check fit as well. A width of 2000 allows a height of up to
    // 2000.
    if (width > 4000000 || height > 4000000 / width) return false;
    return static_cast<std::uint64_t>(text_length) == width * height * 8;
}

std::optional<std::uint32_t> vnc_keysym(int key) {
    switch (key) {
        case keys::key_down: return 0xFF54;
        case keys::key_left: return 0xFF51;
        case keys::key_right: return 0xFF53;
        case keys::key_up: return 0xFF52;
        case keys::key_escape: return 0xFF1B;
        case keys::key_tab: return 0xFF09;
        case keys::key_backspace: return 0xFF08;
        case keys::key_enter: return 0xFF0D;
        case keys::key_delete: return 0xFFFF;
        case keys::key_home: return 0xFF50;
        case keys::key_end: return 0xFF57;
        case keys::key_page_up: return 0xFF55;
        case keys::key_page_down: return 0xFF56;
        default: break;
    }
    // Letters give the lower-case keysym whatever Shift does, as the modifier is sent as a key of
    // its own.
    if (key >= keys::key_a && key <= keys::key_z) return static_cast<std::uint32_t>('a' + (key - keys::key_a));
    if (key >= keys::key_0 && key <= keys::key_9) return static_cast<std::uint32_t>('0' + (key - keys::key_0));
    return std::nullopt;
}

std::uint32_t vnc_text_keysym(std::uint32_t code_point) {
    // X11 uses the Latin-1 code itself as keysym and adds 0x1000000 to other code points, so
    // U+20AC becomes 0x10020AC.
    return code_point < 0x100 ? code_point : 0x1000000 + code_point;
}

std::int32_t vnc_remote_coordinate(double point, double start, double extent, std::uint64_t remote) {
    // With start 100, extent 200 and 1920 remote pixels, point 150 gives 50 / 200 * 1920 = 480. An
    // extent of zero yields NaN or an infinity, which the checks below turn into 0 or the nearest
    // edge.
    double value = (point - start) / extent * static_cast<double>(remote);
    if (std::isnan(value)) return 0;
    if (value < 0) value = 0;
    const double last = remote == 0 ? 0.0 : static_cast<double>(remote - 1);
    if (value > last) value = last;
    // Converting a double beyond the integer's range is undefined, so the limit is applied before
    // the cast.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::int64_t vnc_wheel_steps(double& remainder, double lines) {
    if (!std::isfinite(lines)) return 0;
    const double total = remainder + lines;
    // Ten deltas of 0.1 add up to slightly less than 1; the nudge away from zero lets them count
    // as a full step. The remainder is taken from the total without the nudge, so the nudge does
    // not build up.
    const double nudged = total + std::copysign(0.000000001, total);
    const auto steps = static_cast<std::int64_t>(std::trunc(nudged));
    remainder = total - static_cast<double>(steps);
    return steps;
}

}  // namespace trelvik
