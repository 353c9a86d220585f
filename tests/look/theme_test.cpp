/*
 * Checks that a theme, a density and the motion setting given to apply_appearance reach both the
 * toolkit's global style and the program's own current_appearance. Palette values are tested
 * without a context; the tests that read the style or lay out windows use a headless one. Several
 * tests apply a second appearance in the same context, so values left over from the first would
 * show up.
 */
#include "look/theme.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "../support/headless_gui.hpp"

namespace trelvik {
namespace {

// A headless toolkit context with the built-in font only.
class HeadlessContext : public testing::HeadlessGuiTest {};

bool same(const ImVec4& a, Rgb b) {
    // Exact float comparison works here only if the style holds the result of the same conversion
    // from Rgb, with no blending or rounding after it.
    const ImVec4 v = b.vec4();
    return a.x == v.x && a.y == v.y && a.z == v.z && a.w == v.w;
}

TEST_F(HeadlessContext, PaletteRolesReachTheToolkitColours) {
    // Light follows dark in one context, so a role that apply_appearance failed to write would
    // still hold its dark colour in the second pass.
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
        EXPECT_TRUE(same(s.Colors[ImGuiCol_FrameBgHovered], p.hover));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_FrameBgActive], p.selected));
        EXPECT_TRUE(same(s.Colors[ImGuiCol_Header], p.selected));  // open combo boxes and menus
        EXPECT_TRUE(same(s.Colors[ImGuiCol_CheckMark], p.accent));
        EXPECT_EQ(s.FrameRounding, 4);
        EXPECT_EQ(s.PopupRounding, 4);
        EXPECT_EQ(s.WindowRounding, 8);
        EXPECT_EQ(s.FrameBorderSize, 1);
        EXPECT_EQ(s.WindowBorderSize, 1);
        // A freshly constructed ImGuiStyle supplies the default, so the check does not depend on
        // its number.
        EXPECT_EQ(s.ScrollbarRounding, ImGuiStyle().ScrollbarRounding);  // scroll bars keep the default
        EXPECT_EQ(current_appearance().dark, dark);
    }
}

Rgb rgb(std::uint32_t v) {
    // The value is 0xRRGGBB and each cast keeps the low eight bits: 0x17202A gives 0x17, 0x20 and
    // 0x2A.
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

TEST(ThemePalette, EveryRoleOfBothThemes) {
    struct Role {
        const char* name;
        // A pointer to member lets one loop read the same role from both palettes. A role added to
        // ThemePalette is checked only once it has a row in the table.
        Rgb ThemePalette::*colour;
        std::uint32_t dark, light;
    };
    const std::vector<Role> roles = {
        {"panel", &ThemePalette::panel, 0x17202A, 0xFBFCFD},
        {"faint", &ThemePalette::faint, 0x1C2733, 0xF3F6F9},
        {"surface", &ThemePalette::surface, 0x222F3C, 0xFFFFFF},
        {"text", &ThemePalette::text, 0xEDF2F7, 0x1B2B3B},
        {"muted", &ThemePalette::muted, 0xAABACA, 0x4D6174},
        {"border", &ThemePalette::border, 0x3C4C5C, 0xD3DDE5},
        {"hover", &ThemePalette::hover, 0x2D3E4F, 0xE8EEF4},
        {"selected", &ThemePalette::selected, 0x223D56, 0xDCEBF8},
        {"accent", &ThemePalette::accent, 0x76BCF9, 0x0E599A},
        {"danger", &ThemePalette::danger, 0xFF8E98, 0xB10E1C},
        {"warning", &ThemePalette::warning, 0xFABC6F, 0x8A4500},
    };
    for (const auto& role : roles) {
        SCOPED_TRACE(role.name);
        EXPECT_EQ(theme_palette(true).*role.colour, rgb(role.dark));
        EXPECT_EQ(theme_palette(false).*role.colour, rgb(role.light));
    }
}

// A framed widget is as tall as the font plus twice the vertical padding.
float control_height() { return ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y; }

TEST_F(HeadlessContext, DensityChangesSpacingAndControlHeightAtOnce) {
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    apply_appearance(true, Density::Comfortable, false);
    // The measurements are taken inside a frame because NewFrame sets the current font, which
    // control_height reads through GetFontSize.
    ImGui::NewFrame();
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 8);
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8);
    EXPECT_EQ(ImGui::GetStyle().FramePadding.x, 12);
    EXPECT_FLOAT_EQ(control_height(), 34);
    ImGui::EndFrame();
    EXPECT_EQ(current_appearance().metrics.window_margin, 24);

    // The density changes between two frames of the same context, and the very next frame must
    // already have the new spacing and height.
    apply_appearance(true, Density::Compact, false);
    ImGui::NewFrame();
    EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 6);
    EXPECT_FLOAT_EQ(control_height(), 28);
    ImGui::EndFrame();
    EXPECT_EQ(current_appearance().metrics.interactive_height, 28);
}

// Where the first item of a popup or tooltip starts: its inner margin.
ImVec2 first_item_offset(bool tooltip) {
    // An impossible start value: if the popup does not open, the offset stays at -1 and the
    // comparison with 8 fails instead of passing unnoticed.
    ImVec2 offset(-1, -1);
    ImGui::NewFrame();
    ImGui::Begin("page");
    if (tooltip) {
        ImGui::BeginTooltip();
        // Read before any item is submitted, the cursor still stands at the window's inner margin,
        // in coordinates relative to the window.
        offset = ImGui::GetCursorPos();
        ImGui::TextUnformatted("Zur Startseite");
        ImGui::EndTooltip();
    } else {
        ImGui::OpenPopup("menu");
        // EndPopup may be called only when BeginPopup returned true.
        if (ImGui::BeginPopup("menu")) {
            offset = ImGui::GetCursorPos();
            ImGui::TextUnformatted("Eintrag");
            ImGui::EndPopup();
        }
    }
    ImGui::End();
    ImGui::EndFrame();
    return offset;
}

TEST_F(HeadlessContext, MenusAndTooltipsHaveTheMenuMargin) {
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    // The margin stays 8 in both densities, although the vertical item spacing shrinks from 8 to
    // 6.
    for (Density density : {Density::Comfortable, Density::Compact}) {
        apply_appearance(true, density, false);
        for (bool tooltip : {false, true}) {
            SCOPED_TRACE(tooltip ? "tooltip" : "menu");
            const ImVec2 offset = first_item_offset(tooltip);
            EXPECT_EQ(offset.x, 8);
            EXPECT_EQ(offset.y, 8);
        }
    }
}

TEST_F(HeadlessContext, ReducedMotionStopsAnimation) {
    apply_appearance(false, Density::Comfortable, true);
    EXPECT_EQ(current_appearance().animation_time, 0.0f);
    // Switching reduced motion off again must bring the animation time back, so the zero is not
    // kept from the earlier call.
    apply_appearance(false, Density::Comfortable, false);
    EXPECT_FLOAT_EQ(current_appearance().animation_time, 0.12f);
}

}  // namespace
}  // namespace trelvik
