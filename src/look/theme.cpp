#include "look/theme.hpp"

#include <algorithm>

#include "look/fonts.hpp"

namespace trelvik {
namespace {

constexpr Rgb hex(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

constexpr ThemePalette kDark{hex(0x17202A), hex(0x1C2733), hex(0x222F3C), hex(0xEDF2F7), hex(0xAABACA), hex(0x3C4C5C),
                             hex(0x2D3E4F), hex(0x223D56), hex(0x76BCF9), hex(0xFF8E98), hex(0xFABC6F)};
constexpr ThemePalette kLight{hex(0xFBFCFD), hex(0xF3F6F9), hex(0xFFFFFF), hex(0x1B2B3B), hex(0x4D6174), hex(0xD3DDE5),
                              hex(0xE8EEF4), hex(0xDCEBF8), hex(0x0E599A), hex(0xB10E1C), hex(0x8A4500)};

// What apply_appearance put into the toolkit's style, kept beside that style:
// the style itself lives in the toolkit's one context, and the widgets of this
// folder that paint their own colours (about sixty places, none of which knows
// the App) read the look from here as they read the style from the toolkit.
// Handing it down instead would add a parameter to every drawing function
// between the frame and those widgets. Written only by apply_appearance, on the
// UI thread.
Appearance g_appearance;

}  // namespace

const ThemePalette& theme_palette(bool dark) { return dark ? kDark : kLight; }

DensityMetrics density_metrics(Density density) {
    DensityMetrics m;
    if (density == Density::Compact) {
        m.item_spacing_y = 6;
        m.button_padding_y = 4;
        m.interactive_height = 28;
    }
    return m;
}

float animation_time(bool reduce_motion) { return reduce_motion ? 0.0f : 0.12f; }

const Appearance& current_appearance() { return g_appearance; }

void themed_visuals(bool dark, ImGuiStyle& style) {
    const ThemePalette& p = theme_palette(dark);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = p.text.vec4();
    c[ImGuiCol_TextDisabled] = p.muted.vec4();
    c[ImGuiCol_WindowBg] = p.panel.vec4();
    c[ImGuiCol_PopupBg] = p.surface.vec4();
    c[ImGuiCol_Border] = p.border.vec4();
    c[ImGuiCol_FrameBg] = p.surface.vec4();
    c[ImGuiCol_FrameBgHovered] = p.hover.vec4();
    c[ImGuiCol_FrameBgActive] = p.selected.vec4();
    c[ImGuiCol_Button] = p.surface.vec4();
    c[ImGuiCol_ButtonHovered] = p.hover.vec4();
    c[ImGuiCol_ButtonActive] = p.selected.vec4();
    c[ImGuiCol_Header] = p.selected.vec4();
    c[ImGuiCol_HeaderHovered] = p.hover.vec4();
    c[ImGuiCol_HeaderActive] = p.selected.vec4();
    c[ImGuiCol_Tab] = p.surface.vec4();
    c[ImGuiCol_TabHovered] = p.hover.vec4();
    c[ImGuiCol_TabActive] = p.selected.vec4();
    c[ImGuiCol_TabUnfocused] = p.surface.vec4();
    c[ImGuiCol_TabUnfocusedActive] = p.selected.vec4();
    c[ImGuiCol_TitleBg] = p.faint.vec4();
    c[ImGuiCol_TitleBgActive] = p.faint.vec4();
    c[ImGuiCol_TitleBgCollapsed] = p.faint.vec4();
    c[ImGuiCol_MenuBarBg] = p.faint.vec4();
    c[ImGuiCol_CheckMark] = p.accent.vec4();
    c[ImGuiCol_SliderGrab] = p.accent.vec4();
    c[ImGuiCol_SliderGrabActive] = p.accent.vec4();
    c[ImGuiCol_Separator] = p.border.vec4();
    c[ImGuiCol_SeparatorHovered] = p.muted.vec4();
    c[ImGuiCol_SeparatorActive] = p.accent.vec4();
    c[ImGuiCol_TextSelectedBg] = p.selected.vec4();
    c[ImGuiCol_NavHighlight] = p.accent.vec4();
    c[ImGuiCol_DragDropTarget] = p.accent.vec4();
    c[ImGuiCol_TableHeaderBg] = p.faint.vec4();
    c[ImGuiCol_TableBorderStrong] = p.border.vec4();
    c[ImGuiCol_TableBorderLight] = p.border.vec4();
    c[ImGuiCol_TableRowBgAlt] = p.faint.vec4();
    // Controls and windows: radius 4 on controls, frames and menus, 8 on windows,
    // 1-point borders; scroll bars keep the toolkit's own look.
    style.FrameRounding = 4;
    style.GrabRounding = 4;
    style.TabRounding = 4;
    style.PopupRounding = 4;
    style.ChildRounding = 4;
    style.WindowRounding = 8;
    style.FrameBorderSize = 1;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.TabBorderSize = 1;
}

void apply_appearance(bool dark, Density density, bool reduce_motion) {
    ImGuiStyle style;  // the toolkit's default
    if (dark) {
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
    }
    themed_visuals(dark, style);

    const DensityMetrics m = density_metrics(density);
    style.ItemSpacing = ImVec2(m.item_spacing_x, m.item_spacing_y);
    // The toolkit sizes a control by its font plus twice the vertical padding; the
    // padding is chosen so that controls with body text are exactly as tall as
    // the density asks.
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const float body = fonts_installed() ? kBodySize : atlas->Fonts.empty() ? 13.0f : atlas->Fonts[0]->FontSize;
    style.FramePadding = ImVec2(m.button_padding_x, std::max(m.button_padding_y, (m.interactive_height - body) / 2));
    // Menus, popups and tooltips take their margin from the style; windows and
    // dialogs set their own (metrics.window_margin) when they open.
    style.WindowPadding = ImVec2(m.menu_margin, m.menu_margin);

    ImGui::GetStyle() = style;
    if (ImFont* font = text_style_font(TextStyle::Body); font != nullptr && fonts_installed()) {
        ImGui::GetIO().FontDefault = font;
    }

    g_appearance.dark = dark;
    g_appearance.density = density;
    g_appearance.reduce_motion = reduce_motion;
    g_appearance.metrics = m;
    g_appearance.animation_time = animation_time(reduce_motion);
}

ImFont* text_style_font(TextStyle style) {
    switch (style) {
        case TextStyle::Small: return font_of(FontFamily::Proportional, kSmallSize);
        case TextStyle::Body: return font_of(FontFamily::Proportional, kBodySize);
        case TextStyle::Monospace: return font_of(FontFamily::Monospace, kMonospaceSize);
        case TextStyle::Button: return font_of(FontFamily::Medium, kButtonSize);
        case TextStyle::Heading: return font_of(FontFamily::Medium, kHeadingSize);
    }
    return font_of(FontFamily::Proportional, kBodySize);
}

}  // namespace trelvik
