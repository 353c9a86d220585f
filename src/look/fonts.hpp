// The embedded fonts and their fallback order. The toolkit bakes each font at a
// fixed pixel size into one atlas, so every (family, size) pair that the look
// uses is baked once, each with the fallbacks merged in behind it.
//
// Start-up bakes in two steps: the first frame gets an atlas without the CJK
// fallback (thousands of glyphs at every size, seconds of work), and a worker
// thread bakes the complete atlas, which the UI thread puts in place between
// two frames. The Latin faces are baked alike in both, so text keeps its metrics.
#pragma once

#include <functional>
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

enum class FontStage {
    FirstFrame,  // what the first frame needs: every face but the CJK fallback
    Complete,    // every face
};

struct FontFace {
    std::string name;
    assets::Bytes data;                      // empty for the built-in font
    const unsigned short* ranges = nullptr;  // codepoint pairs, 0-terminated; null: the toolkit's default
    bool complete_only = false;              // left out of the first frame's atlas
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

// Whether an atlas of `stage` bakes the face.
bool baked_in(const FontFace& face, FontStage stage);

// Bakes the families into the current context's font atlas (and builds it).
void install_fonts(const FontDefinitions& definitions, FontStage stage = FontStage::Complete);
bool fonts_installed();

// Starts baking the complete atlas on a worker thread; `ready` is called from
// that thread when it is done. A completion already under way is kept.
void complete_fonts_later(FontDefinitions definitions, std::function<void()> ready = {});
// Between two frames: puts the completed atlas in place of the current one once
// it is ready (with `wait`, waits for it). True when the atlas changed; its
// texture must then be uploaded again, and every ImFont* taken before is stale.
bool adopt_completed_fonts(bool wait = false);
// Drops a completion under way and its atlas (before the context goes), without
// waiting for the worker: it throws its atlas away when it is done.
void cancel_font_completion();

// The baked font of a family closest to `size`; the toolkit's default font when
// no font set is installed.
ImFont* font_of(FontFamily family, float size);

// The installed atlas as the renderer's font texture (8 bits of coverage per
// pixel, drawn white), replacing the one uploaded before. Needs the GL context.
void upload_font_texture();
void release_font_texture();

}  // namespace trelvik
