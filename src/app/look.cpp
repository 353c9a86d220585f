#include "app/look.hpp"

namespace trelvik {

void Look::adopt(const Preferences& saved, bool system_dark) {
    theme = saved.theme;
    density = saved.density;
    reduce_motion = saved.reduce_motion;
    dark = resolve_dark(theme, system_dark);
}

bool Look::follow_system(bool system_dark) {
    const bool wanted_dark = resolve_dark(theme, system_dark);
    if (wanted_dark == dark) return false;
    dark = wanted_dark;
    installed = false;
    return true;
}

void Look::preferences_changed(bool system_dark) {
    dark = resolve_dark(theme, system_dark);
    installed = false;
}

}  // namespace trelvik
