// How the window looks on this device: the three display preferences, the
// light or dark decision drawn from them and the system, and whether the
// toolkit's style already shows that decision.
#pragma once

#include "model/brand_textures.hpp"
#include "model/preferences.hpp"

namespace trelvik {

struct Look {
    ThemeMode theme = ThemeMode::System;
    Density density = Density::Comfortable;
    bool reduce_motion = false;
    bool dark = true;
    bool installed = false;  // the look of `dark` is in the toolkit's style
    // What the window uploaded at start (empty in headless tests); the window
    // releases them after the App is gone.
    BrandTextures brand;

    // Takes the saved preferences over and resolves `dark`.
    void adopt(const Preferences& saved, bool system_dark);
    Preferences preferences() const { return Preferences{theme, density, reduce_motion}; }
    // Resolves `dark` from the theme and the system; true when it changed, and
    // then the style is installed again at the next frame's start.
    bool follow_system(bool system_dark);
    // A preference changed: resolves `dark` and installs the style at the next
    // frame's start (changed now, inside a panel that pushed its own fill, the
    // pop would put back the old theme's window colour).
    void preferences_changed(bool system_dark);
};

}  // namespace trelvik
