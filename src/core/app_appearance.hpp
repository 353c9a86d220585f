// The display preferences and the appearance switch the App needs at start and
// in every frame's theme sync.
#pragma once

#include "core/preferences.hpp"

#if __has_include("core/theme.hpp")
#include "core/theme.hpp"
#else
namespace trelvik {
inline void apply_appearance(bool, Density, bool) {}
}  // namespace trelvik
#endif
