// How the window looks on this device: the three display preferences, the
// light or dark decision drawn from them and the system, and whether the
// toolkit's style already shows that decision.
#pragma once

#include "model/brand_textures.hpp"
#include "model/preferences.hpp"

namespace trelvik {

class Look {
public:
    ThemeMode theme() const { return theme_; }
    Density density() const { return density_; }
    bool reduce_motion() const { return reduce_motion_; }
    bool dark() const { return dark_; }
    // The look of `dark` is in the toolkit's style.
    bool installed() const { return installed_; }
    // What the window uploaded at start (empty in headless tests); the window
    // releases them after the App is gone.
    const BrandTextures& brand() const { return brand_; }
    void set_brand(const BrandTextures& brand) { brand_ = brand; }

    // Takes the saved preferences over and resolves `dark`.
    void adopt(const Preferences& saved, bool system_dark);
    Preferences preferences() const { return Preferences{theme_, density_, reduce_motion_}; }
    // The user chose other preferences; `dark` follows at preferences_changed
    // or at the next follow_system.
    void choose(const Preferences& chosen);
    void choose_theme(ThemeMode theme) { theme_ = theme; }
    // Resolves `dark` from the theme and the system; true when it changed, and
    // then the style is installed again at the next frame's start.
    bool follow_system(bool system_dark);
    // A preference changed: resolves `dark` and installs the style at the next
    // frame's start (changed now, inside a panel that pushed its own fill, the
    // pop would put back the old theme's window colour).
    void preferences_changed(bool system_dark);
    // The frame installed the style of `dark`.
    void mark_installed() { installed_ = true; }

private:
    ThemeMode theme_ = ThemeMode::System;
    Density density_ = Density::Comfortable;
    bool reduce_motion_ = false;
    bool dark_ = true;
    bool installed_ = false;
    BrandTextures brand_;
};

}  // namespace trelvik
