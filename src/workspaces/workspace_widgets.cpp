/*
 * Wraps ImGui calls into the buttons, texts and row helpers of the workspaces page. A button or
 * text is drawn first and then passed to `record`, which describes the item just drawn to the
 * access tree. The row helpers draw nothing themselves: they move the cursor for the next item, so
 * a place call goes before each item and its width must match what is then drawn.
 */
#include "workspaces/workspace_widgets.hpp"

#include <algorithm>

#include "look/access_record.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {

namespace {

void record(std::string_view id, const char* role, std::string_view label) {
    access_node(std::string(id), role, std::string(label), {}, item_enabled(), std::nullopt, item_rect());
}

// A null `colour` keeps the current text colour. Each push has a pop under the same condition,
// since an unbalanced stack would restyle what is drawn later.
void styled_text(std::string_view text, TextStyle style, bool wrap, const ImVec4* colour) {
    ImGui::PushFont(text_style_font(style));
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    if (colour) ImGui::PopStyleColor();
    ImGui::PopFont();
    record(text, "text", text);
}

}  // namespace

bool action_button(std::string_view key, std::string_view label) {
    ImGui::PushID("workspace-action");
    ImGui::PushID(key.data(), key.data() + key.size());
    const std::string shown = std::string(label) + "##button";
    const bool clicked = themed_button(shown.c_str());
    record(key, "button", label);
    ImGui::PopID();
    ImGui::PopID();
    return clicked;
}

bool frameless_button(std::string_view label) {
    const std::string text(label);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // Read before InvisibleButton, which moves the cursor on; the text is painted at this spot
    // plus the padding.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(text.c_str(), ImVec2(size.x + 2 * pad.x, size.y + 2 * pad.y));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (hovered) {
        painter->AddRectFilled(
            ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
            ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
            ImGui::GetStyle().FrameRounding);
    }
    const std::string_view shown = visible_part(text.c_str());
    painter->AddText(ImVec2(at.x + pad.x, at.y + pad.y), ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                     shown.data() + shown.size());
    record(label, "button", shown);
    return clicked;
}

bool link_button(std::string_view label) {
    const std::string text(label);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, true);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(text.c_str(), size);
    // The painter takes a colour as it is, so the style's alpha is worked in here; without it the
    // link wouldn't fade inside a disabled scope.
    const ImU32 colour = current_palette().accent.u32(ImGui::GetStyle().Alpha);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const std::string_view shown = visible_part(text.c_str());
    painter->AddText(at, colour, shown.data(), shown.data() + shown.size());
    if (ImGui::IsItemHovered())
        painter->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), colour, 1.0f);
    record(label, "link", shown);
    return clicked;
}

RightToLeftRow::RightToLeftRow()
    : right_(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x), top_(ImGui::GetCursorPosY()) {}

// right_ is the right edge still free. With 600 free, a spacing of 8 and a width of 120 the cursor
// goes to 480 and 472 stays free; a following width of 100 starts at 372. SameLine comes first so
// that ImGui treats the items as one line.
void RightToLeftRow::place(float width) {
    if (!first_) ImGui::SameLine();
    first_ = false;
    right_ -= width;
    ImGui::SetCursorPos(ImVec2(std::max(right_, 0.0f), top_));
    right_ -= ImGui::GetStyle().ItemSpacing.x;
}

float RightToLeftRow::button_width(std::string_view label) const { return themed_button_width(label); }

void strong_text(std::string_view text) { styled_text(text, TextStyle::Button, false, nullptr); }

void weak_text(std::string_view text, bool wrap) {
    const ImVec4 muted = current_palette().muted.vec4();
    styled_text(text, TextStyle::Body, wrap, &muted);
}

void small_text(std::string_view text, bool wrap) { styled_text(text, TextStyle::Small, wrap, nullptr); }

void coloured_strong_text(std::string_view text, Rgb colour) {
    const ImVec4 value = colour.vec4();
    styled_text(text, TextStyle::Button, false, &value);
}

// Works in screen coordinates, hence the window position added to the content edge. If the last
// item ends at 500, the spacing is 8 and the edge is 600, a width of 90 ends at 598 and stays; 100
// would end at 608 and wraps.
void WrapRow::place(float width) {
    if (!first_) {
        const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        if (x + width <= right) ImGui::SameLine();
    }
    first_ = false;
}

void WrapRow::place_button(std::string_view label) { place(themed_button_width(label)); }

// Measures with the font of `style` without pushing it, so `style` has to be the one the text is
// drawn in: Button for strong_text, Body for weak_text.
void WrapRow::place_text(std::string_view text, TextStyle style) {
    ImFont* font = text_style_font(style);
    const float width =
        font ? font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x
             : ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    place(width);
}

}  // namespace trelvik
