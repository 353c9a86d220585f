/*
 * Checks bytes for well-formed UTF-8: one function judges a single sequence by its lead byte and
 * continuations, the other walks a whole buffer by the lengths it returns.
 */
#include "lib/utf8.hpp"

#include <cstring>

namespace trelvik {

std::size_t utf8_sequence_length(std::span<const std::uint8_t> s) noexcept {
  if (s.empty()) return 0;
  std::uint8_t b0 = s[0];
  if (b0 < 0x80) return 1;
  // The bounds test comes first, so a sequence cut off by the end of input yields 0 instead of a
  // read past it.
  auto cont = [&](std::size_t i) { return i < s.size() && (s[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && s[1] < 0xA0) return 0;   // overlong
    if (b0 == 0xED && s[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && s[1] < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && s[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    // Plain ASCII runs are the common case: check eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + i, 8);
      // Tests the top bit of all eight bytes at once, so byte order does not matter.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (bytes[i] < 0x80) { ++i; continue; }
    std::size_t len = utf8_sequence_length(bytes.subspan(i));
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace trelvik
