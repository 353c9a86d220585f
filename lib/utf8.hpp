#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace trelvik {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::span<const std::uint8_t> bytes) noexcept;

// Length of the well-formed sequence starting at bytes[0], or 0 if none starts there.
std::size_t utf8_sequence_length(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace trelvik
