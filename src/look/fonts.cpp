#include "look/fonts.hpp"

#include <cmath>
#include <cstdio>
#include <map>

#include <imgui.h>

namespace trelvik {
namespace {

constexpr const char* kRedHatText = "Red Hat Text";
constexpr const char* kRedHatMedium = "Red Hat Medium";
constexpr const char* kSourceCodePro = "Source Code Pro";
constexpr const char* kCjk = "Unicode CJK fallback";
constexpr const char* kEmoji = "Noto Emoji fallback";

// Codepoints asked of the Latin fonts: glyphs a font lacks are skipped when the
// atlas is built, so a wide range costs only what the font has.
const ImWchar kTextRanges[] = {0x0020, 0x2FFF, 0xFB00, 0xFB06, 0xFFFD, 0xFFFD, 0};
// The symbol blocks of the emoji font inside the first plane: the toolkit
// stores characters in 16 bits, so nothing above U+FFFF can be shown.
const ImWchar kEmojiRanges[] = {0x00A9, 0x00AE, 0x2000, 0x2BFF, 0x3030, 0x3299, 0};

// The CJK fallback holds exactly the characters of its subset; ask for them all.
const ImWchar kCjkRanges[] = {0x2E80, 0x9FFF, 0xAC00, 0xD7A3, 0xF900, 0xFAFF, 0xFE30, 0xFE4F, 0xFF00, 0xFFEF, 0};

struct Baked {
    std::map<FontFamily, std::vector<std::pair<float, ImFont*>>> fonts;
    ImFontAtlas* atlas = nullptr;
};
Baked g_baked;

const FontFace* find_face(const FontDefinitions& defs, const std::string& name) {
    for (const auto& face : defs.fonts) {
        if (face.name == name) return &face;
    }
    return nullptr;
}

}  // namespace

FontDefinitions font_definitions() {
    FontDefinitions defs;
    defs.fonts = {
        {kRedHatText, assets::red_hat_text_regular()},
        {kRedHatMedium, assets::red_hat_text_medium()},
        {kSourceCodePro, assets::source_code_pro_regular()},
        {kCjk, assets::noto_sans_cjk_subset()},
        {kEmoji, assets::noto_emoji_bmp()},
        {kBuiltinFontName, {}},
    };
    defs.families = {
        {FontFamily::Proportional,
         {kRedHatText, kBuiltinFontName, kCjk, kEmoji},
         {kSmallSize, kBodySize, kDialogTitleSize}},
        {FontFamily::Monospace, {kSourceCodePro, kBuiltinFontName, kCjk, kEmoji}, {kMonospaceSize}},
        {FontFamily::Medium, {kRedHatMedium, kRedHatText, kBuiltinFontName, kCjk, kEmoji}, {kButtonSize, kHeadingSize}},
    };
    return defs;
}

void install_fonts(const FontDefinitions& defs) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    g_baked = {};
    for (const auto& family : defs.families) {
        for (float size : family.sizes) {
            ImFont* first = nullptr;
            for (const auto& name : family.fonts) {
                const FontFace* face = find_face(defs, name);
                if (face == nullptr) continue;
                ImFontConfig cfg;
                cfg.MergeMode = first != nullptr;
                cfg.SizePixels = size;
                cfg.FontDataOwnedByAtlas = false;  // the bytes live in the program image
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %.0fpx", name.c_str(), size);
                ImFont* font = nullptr;
                if (face->data.empty()) {
                    font = atlas->AddFontDefault(&cfg);
                } else {
                    const ImWchar* ranges = kTextRanges;
                    if (name == kCjk) {
                        // Thousands of glyphs at every size: no horizontal
                        // oversampling keeps the atlas at a size every GPU takes.
                        ranges = kCjkRanges;
                        cfg.OversampleH = 1;
                        cfg.PixelSnapH = true;
                    } else if (name == kEmoji) {
                        ranges = kEmojiRanges;
                    }
                    font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(face->data.data()),
                                                       static_cast<int>(face->data.size()), size, &cfg, ranges);
                }
                if (first == nullptr) first = font;
            }
            if (first != nullptr) g_baked.fonts[family.family].emplace_back(size, first);
        }
    }
    atlas->Build();
    g_baked.atlas = atlas;
}

bool fonts_installed() {
    return g_baked.atlas != nullptr && ImGui::GetCurrentContext() != nullptr && g_baked.atlas == ImGui::GetIO().Fonts &&
           !g_baked.fonts.empty();
}

ImFont* font_of(FontFamily family, float size) {
    if (!fonts_installed()) return ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    auto it = g_baked.fonts.find(family);
    if (it == g_baked.fonts.end() || it->second.empty()) it = g_baked.fonts.begin();
    ImFont* best = nullptr;
    float distance = 1e9f;
    for (const auto& [baked_size, font] : it->second) {
        if (std::fabs(baked_size - size) < distance) {
            distance = std::fabs(baked_size - size);
            best = font;
        }
    }
    return best;
}

}  // namespace trelvik
