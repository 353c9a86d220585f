// The VNC desktop's pictures and the keysyms and pointer positions sent to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trelvik {

// Pairs of upper-case hexadecimal digits, high half first; any other
// character (lower case too) fails the whole text.
std::optional<std::vector<std::uint8_t>> decode_hex_frame(std::string_view text);

// A frame is taken only with a non-zero size of at most 4,000,000 pixels and
// exactly eight characters per pixel.
bool acceptable_frame(std::uint64_t width, std::uint64_t height, std::size_t text_length);

// The X11 keysym of a key of the viewer's table (platform/key_codes.hpp), if any.
std::optional<std::uint32_t> vnc_keysym(int key);
// The keysym of a typed character.
std::uint32_t vnc_text_keysym(std::uint32_t code_point);

// A window coordinate on the image (its start and extent) in remote pixels,
// kept inside the picture.
std::int32_t vnc_remote_coordinate(double point, double start, double extent, std::uint64_t remote);

// Whole wheel steps out of a remainder and a new delta in lines; the remainder
// keeps what is left. Positive steps scroll up.
std::int64_t vnc_wheel_steps(double& remainder, double lines);

}  // namespace trelvik
