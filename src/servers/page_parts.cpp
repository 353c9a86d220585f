/*
 * Wraps ImGui calls so that links, coloured labels, buttons and menu entries also record a node in
 * the access tree right after they are drawn. WrapRow works beside them: told an item's width
 * before it is drawn, it decides whether the item stays on the current line.
 */
#include "servers/page_parts.hpp"

#include <algorithm>

#include "look/dialog_parts.hpp"
#include "look/access_record.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {

Rgb pick(Rgb light, Rgb dark) { return current_appearance().dark ? dark : light; }

bool page_link(const char* id, std::string_view label, const char* tooltip, const char* access_label) {
    const std::string text(label);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // ImGui asserts on an invisible button of zero size, so an empty label still gets one point
    // each way.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    // Raw draw-list colours ignore the style's alpha. Passing it in lets a link fade inside a
    // disabled block as other widgets do.
    const ImU32 colour = current_palette().accent.u32(ImGui::GetStyle().Alpha);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddText(pos, colour, text.c_str());
    if (ImGui::IsItemHovered())
        painter->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), colour, 1.0f);
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    access_node(id, "link", access_label ? std::string(access_label) : text, {}, item_enabled(), std::nullopt,
                item_rect());
    return clicked;
}

void coloured_label(std::string_view text, Rgb colour, bool wrap) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    // Zero means the right edge of the window or column. Without it, a wrap position pushed by the
    // caller still applies.
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    access_node(std::string(text), "text", std::string(text), {}, item_enabled(), std::nullopt, item_rect());
}

void muted_label(std::string_view text, bool wrap) { coloured_label(text, muted_colour(), wrap); }

void strong_label(std::string_view text) {
    ImGui::PushFont(text_style_font(TextStyle::Button));
    text_label(text);
    ImGui::PopFont();
}

bool frameless_button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    const bool clicked = themed_button(label);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // Recorded before EndDisabled, while the button's disabled state is still in force.
    access_node(label, "button", std::string(visible_part(label)), {}, item_enabled(), std::nullopt, item_rect());
    ImGui::EndDisabled();
    return clicked;
}

bool recorded_button(const char* label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = themed_button(label);
    access_node(label, "button", std::string(visible_part(label)), {}, item_enabled(), std::nullopt, item_rect());
    ImGui::EndDisabled();
    return clicked;
}

bool menu_entry(const char* label, bool enabled, bool selected) {
    const bool clicked = ImGui::MenuItem(label, nullptr, selected, enabled);
    // MenuItem ends its own disabled state before returning, so `enabled` is passed directly. An
    // unselected entry reports no state instead of false.
    access_node(label, "menuitem", std::string(visible_part(label)), {}, enabled,
                selected ? std::optional<bool>(true) : std::nullopt, item_rect());
    return clicked;
}

WrapRow::WrapRow(float spacing)
    : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x),
      spacing_(spacing >= 0 ? spacing : ImGui::GetStyle().ItemSpacing.x) {}

// ImGui starts a new line after each item, and SameLine takes that back. With right_ 500, spacing
// 8 and the last item ending at 400, a width of 90 ends at 498 and stays; 95 would end at 503 and
// wraps.
void WrapRow::item(float width) {
    if (!first_) {
        const float x = ImGui::GetItemRectMax().x + spacing_;
        if (x + width <= right_) ImGui::SameLine(0, spacing_);
    }
    first_ = false;
}

float WrapRow::button_width(const char* label) { return themed_button_width(label); }

}  // namespace trelvik
