/*
 * Keeps the chosen theme apart from the resolved dark flag and clears installed_ when the style
 * has to be installed again.
 */
#include "app/look.hpp"

namespace trelvik {

void Look::adopt(const Preferences& saved, bool system_dark) {
    choose(saved);
    dark_ = resolve_dark(theme_, system_dark);
}

void Look::choose(const Preferences& chosen) {
    theme_ = chosen.theme;
    density_ = chosen.density;
    reduce_motion_ = chosen.reduce_motion;
}

bool Look::follow_system(bool system_dark) {
    const bool wanted_dark = resolve_dark(theme_, system_dark);
    // An unchanged result leaves installed_ alone, so calling this repeatedly causes no new
    // install.
    if (wanted_dark == dark_) return false;
    dark_ = wanted_dark;
    installed_ = false;
    return true;
}

void Look::preferences_changed(bool system_dark) {
    dark_ = resolve_dark(theme_, system_dark);
    // Cleared even if dark_ stays the same, since another preference may have changed.
    installed_ = false;
}

}  // namespace trelvik
