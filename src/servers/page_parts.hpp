// The small pieces the server pages are drawn from: links, muted and weak
// labels, buttons and menu entries that record themselves in the access tree,
// and rows that wrap when the width runs out.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "look/theme.hpp"

namespace trelvik {

// Light or dark by the toolkit's current visuals.
Rgb pick(Rgb light, Rgb dark);
inline Rgb muted_colour() { return pick({0x4D, 0x61, 0x74}, {0xAA, 0xBA, 0xCA}); }

// Accent text that underlines on hover; true on click.
bool page_link(const char* id, std::string_view label, const char* tooltip = nullptr,
               const char* access_label = nullptr);
// A wrapping label in a colour; `access_id` names it in the access tree.
void coloured_label(std::string_view text, Rgb colour, bool wrap = true);
void muted_label(std::string_view text, bool wrap = true);
void strong_label(std::string_view text);
// A button with its frame shown only while hovered or held.
bool frameless_button(const char* label, bool enabled = true);
bool recorded_button(const char* label, bool enabled = true);
// A menu entry; true on click.
bool menu_entry(const char* label, bool enabled = true, bool selected = false);

// Lays out items side by side and starts a new line when the next one would
// not fit the width available when the row began.
class WrapRow {
public:
    explicit WrapRow(float spacing = -1);
    // Call before drawing an item `width` points wide.
    void item(float width);
    // Width of a button with this label in the current style.
    static float button_width(const char* label);

private:
    float right_;
    float spacing_;
    bool first_ = true;
};

// Two columns of equal width with a gap between them, each drawn by its function
// with the column's width as its available width; `width` 0: all there is.
template <class Left, class Right>
void two_columns(const char* id, float width, float gap, Left left, Right right) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(gap / 2, 0));
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_NoPadOuterX, ImVec2(width, 0))) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        left();
        ImGui::TableNextColumn();
        right();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace trelvik
