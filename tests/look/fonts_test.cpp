#include "look/fonts.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include "look/theme.hpp"

namespace trelvik {
namespace {

TEST(FontDefinitions, FamiliesEndWithTheCjkThenTheEmojiFallback) {
    const auto defs = font_definitions();
    for (const auto& family : defs.families) {
        ASSERT_GE(family.fonts.size(), 3u);
        EXPECT_EQ(family.fonts[family.fonts.size() - 2], "Unicode CJK fallback");
        EXPECT_EQ(family.fonts.back(), "Noto Emoji fallback");
    }
    EXPECT_EQ(defs.families[0].fonts.front(), "Red Hat Text");
    EXPECT_EQ(defs.families[1].fonts.front(), "Source Code Pro");
    EXPECT_EQ(defs.families[2].fonts.front(), "Red Hat Medium");
    EXPECT_EQ(defs.families[2].fonts[1], "Red Hat Text");  // then the whole proportional list
    for (const auto& face : defs.fonts) {
        if (face.name != kBuiltinFontName) {
            EXPECT_GT(face.data.size(), 1000u) << face.name;
        }
    }
}

// One atlas build for the whole suite: it bakes thousands of CJK glyphs.
class InstalledFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        install_fonts(font_definitions());
    }
    static void TearDownTestSuite() { ImGui::DestroyContext(); }
};

bool has_glyph(ImFont* font, ImWchar c) { return font != nullptr && font->FindGlyphNoFallback(c) != nullptr; }

TEST_F(InstalledFonts, EveryTextStyleDrawsLatinCjkHangulAndEmoji) {
    ASSERT_TRUE(fonts_installed());
    for (auto style :
         {TextStyle::Small, TextStyle::Body, TextStyle::Monospace, TextStyle::Button, TextStyle::Heading}) {
        ImFont* font = text_style_font(style);
        SCOPED_TRACE(static_cast<int>(style));
        EXPECT_TRUE(has_glyph(font, u'A'));
        EXPECT_TRUE(has_glyph(font, u'ä'));
        EXPECT_TRUE(has_glyph(font, u'中'));   // common Chinese
        EXPECT_TRUE(has_glyph(font, u'の'));   // kana
        EXPECT_TRUE(has_glyph(font, u'한'));   // common Hangul syllable
        EXPECT_TRUE(has_glyph(font, 0x2600));  // ☀ from the emoji fallback
    }
}

TEST_F(InstalledFonts, TextStylesHaveTheirSizes) {
    EXPECT_EQ(text_style_font(TextStyle::Small)->FontSize, 13);
    EXPECT_EQ(text_style_font(TextStyle::Body)->FontSize, 16);
    EXPECT_EQ(text_style_font(TextStyle::Monospace)->FontSize, 14);
    EXPECT_EQ(text_style_font(TextStyle::Button)->FontSize, 15);
    EXPECT_EQ(text_style_font(TextStyle::Heading)->FontSize, 28);
    EXPECT_NE(text_style_font(TextStyle::Button), text_style_font(TextStyle::Body));
    // The monospace face has one advance for every character.
    ImFont* mono = text_style_font(TextStyle::Monospace);
    EXPECT_EQ(mono->FindGlyph(u'i')->AdvanceX, mono->FindGlyph(u'W')->AdvanceX);
}

TEST_F(InstalledFonts, BodyBecomesTheDefaultFontAndControlsKeepTheirHeight) {
    apply_appearance(true, Density::Comfortable, false);
    EXPECT_EQ(ImGui::GetIO().FontDefault, text_style_font(TextStyle::Body));
    EXPECT_FLOAT_EQ(kBodySize + 2 * ImGui::GetStyle().FramePadding.y, 34);
}

}  // namespace
}  // namespace trelvik
