#pragma once
// The desktop picture as the application reads it: RGBA, every byte as two upper-case
// hexadecimal digits, row after row from the top-left corner.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace trelvik::backend::remote {

// The largest desktop whose picture is sent (its text stays far inside a reply line).
inline constexpr std::uint64_t kMaxFramePixels = 4'000'000;

// Appends 8 characters per pixel of `pixels`, 4 bytes each (red, green, blue, unused);
// alpha is always FF.
void append_hex_frame(std::span<const std::uint8_t> pixels, std::string& out);

}  // namespace trelvik::backend::remote
