// The one ordering of every sorted list: case-insensitive, with runs of digits
// compared as numbers ("Server2" before "server10").
#pragma once

#include <compare>
#include <string_view>

namespace trelvik {

// Equal texts form classes: texts that differ only in letter case, or only in where
// leading zeros stand while their lengths are equal.
std::weak_ordering natural_cmp(std::string_view a, std::string_view b);

inline bool natural_less(std::string_view a, std::string_view b) { return natural_cmp(a, b) < 0; }

}  // namespace trelvik
