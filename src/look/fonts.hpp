// The embedded fonts and their fallback order. The toolkit bakes each font at a
// fixed pixel size into one atlas, so every (family, size) pair that the look
// uses is baked once at start, each with the fallbacks merged in behind it.
#pragma once

#include <string>
#include <vector>

#include "look/embedded_assets.hpp"

struct ImFont;

namespace trelvik {

enum class FontFamily { Proportional, Monospace, Medium };

// Text style sizes in points.
inline constexpr float kSmallSize = 13;
inline constexpr float kBodySize = 16;
inline constexpr float kMonospaceSize = 14;
inline constexpr float kButtonSize = 15;
inline constexpr float kHeadingSize = 28;
inline constexpr float kBrandSize = 21;        // the wordmark, drawn scaled from the heading font
inline constexpr float kDialogTitleSize = 24;  // dialog titles

// The toolkit's own font, listed where it sits in each family.
inline constexpr const char* kBuiltinFontName = "ProggyClean (built-in)";

struct FontFace {
    std::string name;
    assets::Bytes data;  // empty for the built-in font
};

struct FontFamilyDefinition {
    FontFamily family;
    std::vector<std::string> fonts;  // fallback order: the first font with a glyph draws it
    std::vector<float> sizes;        // baked sizes
};

struct FontDefinitions {
    std::vector<FontFace> fonts;
    std::vector<FontFamilyDefinition> families;
};

FontDefinitions font_definitions();

// Bakes the families into the current context's font atlas (and builds it).
void install_fonts(const FontDefinitions& definitions);
bool fonts_installed();

// The baked font of a family closest to `size`; the toolkit's default font when
// no font set is installed.
ImFont* font_of(FontFamily family, float size);

}  // namespace trelvik
