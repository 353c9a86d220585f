#include "look/fonts.hpp"

#include <chrono>
#include <future>
#include <string>
#include <vector>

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

TEST(FontDefinitions, TheFirstFrameBakesEveryFaceButTheCjkFallback) {
    for (const auto& face : font_definitions().fonts) {
        SCOPED_TRACE(face.name);
        EXPECT_TRUE(baked_in(face, FontStage::Complete));
        EXPECT_EQ(baked_in(face, FontStage::FirstFrame), face.name != "Unicode CJK fallback");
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

// Start-up: the first frame's atlas, then the completed one from the worker.
class StagedFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        install_fonts(font_definitions(), FontStage::FirstFrame);
        apply_appearance(true, Density::Comfortable, false);
    }
    void TearDown() override {
        cancel_font_completion();
        ImGui::DestroyContext();
    }
};

constexpr TextStyle kStyles[] = {TextStyle::Small, TextStyle::Body, TextStyle::Monospace, TextStyle::Button,
                                 TextStyle::Heading};

// What lays text out: a change between the two atlases would move every label.
std::vector<float> latin_metrics() {
    std::vector<float> metrics;
    for (auto style : kStyles) {
        ImFont* font = text_style_font(style);
        metrics.push_back(font->FontSize);
        metrics.push_back(font->Ascent);
        metrics.push_back(font->Descent);
        for (ImWchar c : std::u16string(u" AWgiy0ÄäöüßÖÜ€„“–…")) metrics.push_back(font->FindGlyph(c)->AdvanceX);
    }
    return metrics;
}

TEST_F(StagedFonts, TheFirstFrameDrawsGermanTextAndSymbolsButNoCjkYet) {
    ASSERT_TRUE(fonts_installed());
    for (auto style : kStyles) {
        ImFont* font = text_style_font(style);
        SCOPED_TRACE(static_cast<int>(style));
        for (ImWchar c : std::u16string(u"AäÖß€„“–…")) EXPECT_TRUE(has_glyph(font, c)) << c;
        EXPECT_TRUE(has_glyph(font, 0x2600));  // ☀ from the emoji fallback
        EXPECT_FALSE(has_glyph(font, u'中'));
    }
}

TEST_F(StagedFonts, TheCompletedAtlasTakesOverWithTheSameLatinMetrics) {
    const std::vector<float> first = latin_metrics();
    ImFontAtlas* first_atlas = ImGui::GetIO().Fonts;
    EXPECT_FALSE(adopt_completed_fonts(true));  // nothing under way

    complete_fonts_later(font_definitions());
    ASSERT_TRUE(adopt_completed_fonts(true));
    EXPECT_NE(ImGui::GetIO().Fonts, first_atlas);
    ASSERT_TRUE(fonts_installed());
    EXPECT_EQ(latin_metrics(), first);
    for (auto style : kStyles) {
        EXPECT_TRUE(has_glyph(text_style_font(style), u'中'));
        EXPECT_TRUE(has_glyph(text_style_font(style), u'한'));
    }
    // The default font was the first atlas's body font; now it is the new one's.
    EXPECT_EQ(ImGui::GetIO().FontDefault, text_style_font(TextStyle::Body));

    // Once complete, asking again bakes nothing more.
    complete_fonts_later(font_definitions());
    EXPECT_FALSE(adopt_completed_fonts(true));

    // The adopted atlas serves a frame.
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    io.DisplaySize = ImVec2(800, 600);
    ImGui::NewFrame();
    ImGui::TextUnformatted("Server 中文");
    ImGui::Render();
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
}

TEST_F(StagedFonts, ACompletionCancelledAtCloseLeavesTheFirstAtlas) {
    ImFontAtlas* first_atlas = ImGui::GetIO().Fonts;
    complete_fonts_later(font_definitions());
    cancel_font_completion();
    EXPECT_FALSE(adopt_completed_fonts(true));
    EXPECT_EQ(ImGui::GetIO().Fonts, first_atlas);
    EXPECT_TRUE(fonts_installed());
}

// The worker runs at a low priority; on a loaded machine it can take minutes to get
// its share of the processor. Closing the program must not wait for it.
TEST_F(StagedFonts, ClosingDoesNotWaitForACompletionStillUnderWay) {
    ImFontAtlas* first_atlas = ImGui::GetIO().Fonts;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> reached;
    std::future<void> worker_reached = reached.get_future();
    // The worker stops before handing its atlas over until the test lets it go on.
    complete_fonts_later(font_definitions(), [released, &reached] {
        reached.set_value();
        released.wait();
    });
    ASSERT_EQ(worker_reached.wait_for(std::chrono::minutes(5)), std::future_status::ready);
    std::future<void> cancelled = std::async(std::launch::async, [] { cancel_font_completion(); });
    const bool returned = cancelled.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    cancelled.wait();
    EXPECT_TRUE(returned) << "closing waited for the worker";
    EXPECT_FALSE(adopt_completed_fonts(true));
    EXPECT_EQ(ImGui::GetIO().Fonts, first_atlas);
    EXPECT_TRUE(fonts_installed());
}

// A later context (a test's, or the program's next window) may get its atlas where the
// released one lay: the fonts of the ended context must not be handed out for it.
TEST(FontsAndContexts, TheEndOfAContextForgetsItsFonts) {
    for (int round = 0; round < 3; ++round) {
        ImGui::CreateContext();
        install_fonts(font_definitions(), FontStage::FirstFrame);
        ASSERT_TRUE(fonts_installed());
        ImGui::DestroyContext();

        ImGui::CreateContext();
        EXPECT_FALSE(fonts_installed()) << "round " << round;
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        ImFont* font = font_of(FontFamily::Proportional, kBodySize);
        EXPECT_TRUE(font == nullptr || (!atlas->Fonts.empty() && font == atlas->Fonts[0]));
        ImGui::DestroyContext();
    }
}

}  // namespace
}  // namespace trelvik
