/*
 * Applies themes and densities to a Dear ImGui context that has no window or renderer, then reads
 * the results back from the toolkit's style and from current_appearance(). Both show the latest
 * apply_appearance() call, so each test applies first and compares afterwards. The fixture gives
 * each test a context of its own, which keeps style changes from reaching the next test. The spot
 * check of palette colours needs no context and runs without the fixture.
 */
#include "core/theme.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// A headless toolkit context with the built-in font only.
class HeadlessContext : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas. NewFrame() needs a built atlas, and no
        // renderer is here to ask for it.
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(); }
};

// Compares floats exactly, alpha included. This holds as long as the theme stores what vec4()
// returns without further arithmetic.
bool same(const ImVec4& a, Rgb b) {
    const ImVec4 v = b.vec4();
    return a.x == v.x && a.y == v.y && a.z == v.z && a.w == v.w;
}

TEST_F(HeadlessContext, PaletteRolesReachTheToolkitColours) {
    // Both themes go through one context, so the light pass also shows that no checked colour of
    // the dark pass stays behind.
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        apply_appearance(dark, Density::Comfortable, false);
        const auto& p = theme_palette(dark);
        const ImGuiStyle& s = ImGui::GetStyle();
        EXPECT_TRUE(same(s.Colors[ImGuiCol_Text], p.text));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_TextDisabled], p.muted));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_WindowBg], p.panel));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_PopupBg], p.surface));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_FrameBg], p.surface));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_Button], p.surface));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_ButtonHovered], p.hover));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_ButtonActive], p.selected));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_Border], p.border));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_TextSelectedBg], p.selected));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_NavHighlight], p.accent));
        EXPECT_EQ(s.FrameRounding, 4);
        EXPECT_EQ(s.WindowRounding, 8);
        EXPECT_EQ(current_appearance().dark, dark);
    }
}

TEST(ThemePalette, SpotColoursOfBothThemes) {
    EXPECT_EQ(theme_palette(true).panel, (Rgb{0x17, 0x20, 0x2A}));
    EXPECT_EQ(theme_palette(true).accent, (Rgb{0x76, 0xBC, 0xF9}));
    EXPECT_EQ(theme_palette(true).warning, (Rgb{0xFA, 0xBC, 0x6F}));
    EXPECT_EQ(theme_palette(false).text, (Rgb{0x1B, 0x2B, 0x3B}));
    EXPECT_EQ(theme_palette(false).danger, (Rgb{0xB1, 0x0E, 0x1C}));
    EXPECT_EQ(theme_palette(false).surface, (Rgb{0xFF, 0xFF, 0xFF}));
}

// A framed widget is as tall as the font plus twice the vertical padding.
float control_height() { return ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y; }

TEST_F(HeadlessContext, DensityChangesSpacingAndControlHeightAtOnce) {
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    apply_appearance(true, Density::Comfortable, false);
    ImGui::NewFrame();
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 8);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8);
    EXPECT_EQ(ImGui::GetStyle().FramePadding.x, 12);
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 24);
    // Font size plus twice the vertical padding. Compact gives 28 below; with the same font size,
    // the 6 pixels less mean 3 less padding above and below.
    EXPECT_FLOAT_EQ(control_height(), 34);
    ImGui::EndFrame();

    // Applied between two frames; the very next frame must already have the new spacing.
    apply_appearance(true, Density::Compact, false);
    ImGui::NewFrame();
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 6);
    EXPECT_FLOAT_EQ(control_height(), 28);
    ImGui::EndFrame();
    // The metric that layouts can ask for has to agree with the height worked out from the style,
    // or widgets and rows drift apart.
    EXPECT_EQ(current_appearance().metrics.interactive_height, 28);
}

TEST_F(HeadlessContext, ReducedMotionStopsAnimation) {
    apply_appearance(false, Density::Comfortable, true);
    EXPECT_EQ(current_appearance().animation_time, 0.0f);
    // Switching back in the same context shows that the zero does not stick.
    apply_appearance(false, Density::Comfortable, false);
    EXPECT_FLOAT_EQ(current_appearance().animation_time, 0.12f);
}

}  // namespace
}  // namespace trelvik
