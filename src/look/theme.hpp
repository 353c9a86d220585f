// The look: the colour palette of the dark and the light theme, how it maps onto
// the toolkit's colours, the spacing of the two densities, and `apply_appearance`,
// which installs all of it (and the text styles) into the current context.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "model/preferences.hpp"

struct ImFont;

namespace trelvik {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    constexpr bool operator==(const Rgb&) const = default;
    ImVec4 vec4(float alpha = 1.0f) const { return {r / 255.0f, g / 255.0f, b / 255.0f, alpha}; }
    ImU32 u32(float alpha = 1.0f) const { return ImGui::ColorConvertFloat4ToU32(vec4(alpha)); }
};

// The eleven colours of the look by role.
struct ThemePalette {
    Rgb panel, faint, surface, text, muted, border, hover, selected, accent, danger, warning;
};

const ThemePalette& theme_palette(bool dark);

// Spacing by density, in points.
struct DensityMetrics {
    float item_spacing_x = 8, item_spacing_y = 8;
    float button_padding_x = 12, button_padding_y = 6;
    float interactive_height = 34;  // height of buttons, inputs, combo boxes
    float window_margin = 24;       // inner margin of windows and modals (pushed where they open)
    float menu_margin = 8;          // inner margin of menus, popups and tooltips (the style's own)
};

DensityMetrics density_metrics(Density density);

// Animation time in seconds: 0 with reduced motion.
float animation_time(bool reduce_motion);

// The text styles; each is a font of the installed font set at its size.
enum class TextStyle { Small, Body, Monospace, Button, Heading };

// What apply_appearance installed last; widgets that paint their own colours
// pick the palette by `dark`.
struct Appearance {
    bool dark = true;
    Density density = Density::Comfortable;
    bool reduce_motion = false;
    DensityMetrics metrics;
    float animation_time = 0.12f;
};
const Appearance& current_appearance();
inline const ThemePalette& current_palette() { return theme_palette(current_appearance().dark); }

// The toolkit's colours for a theme (also used by the top bar, always dark).
void themed_visuals(bool dark, ImGuiStyle& style);

// Builds the style from the toolkit's default and installs it into the current
// context, with the body font as the default font when the font set is installed.
void apply_appearance(bool dark, Density density, bool reduce_motion);

// The font of a text style (the toolkit's default font when the font set of
// fonts.hpp is not installed).
ImFont* text_style_font(TextStyle style);

}  // namespace trelvik
