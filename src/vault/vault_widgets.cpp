/*
 * Shared building blocks of the vault pages, built on ImGui items. Each one submits its item,
 * reads that item's state or rectangle for extra painting, and records it under a name and role.
 * State queries refer to the last item, so they have to stay directly behind it. Pushed fonts,
 * colours and IDs are popped before returning.
 */
#include "vault/vault_widgets.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {

bool vault_page_header(std::string_view title, const char* add_label, bool enabled) {
    const bool right_aligned = ImGui::GetContentRegionAvail().x >= 410;
    // Taken before the heading moves the cursor. With the edge at 610 and a 180 wide button, the
    // button starts at 430, or right after the title if that reaches further.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    page_heading(title, true);
    ImGui::SameLine();
    if (right_aligned) {
        const float width = themed_button_width(add_label);
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
    }
    return enabled_primary_button(enabled, add_label);
}

// Draws a selectable row as an invisible button with painted background and title. The caller owns
// the selection, which holds the id of one row or is empty.
void vault_list_row(std::string_view title, std::string_view detail, std::string_view id, float width,
                    std::string& selection) {
    const bool selected = selection == id;
    const float height = ImGui::GetFrameHeight();
    const std::string title_text(title);
    ImGui::PushID("vault-row");
    // ImGui does not accept an item of zero width, hence the minimum of 1.
    const bool clicked = ImGui::InvisibleButton("row", ImVec2(std::max(width, 1.0f), height));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ImU32 fill = 0;
    // Pressed wins over selected, and selected over hovered, so hovering does not change the look
    // of the selected row. A fill of 0 means no background.
    if (ImGui::IsItemActive()) fill = ImGui::GetColorU32(ImGuiCol_HeaderActive);
    else if (selected) fill = current_palette().selected.u32();
    else if (ImGui::IsItemHovered()) fill = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
    if (fill) painter->AddRectFilled(min, max, fill, ImGui::GetStyle().FrameRounding);
    if (selected)
        painter->AddRectFilled(ImVec2(min.x, min.y + 6), ImVec2(min.x + 3, max.y - 6), current_palette().accent.u32(),
                               2.0f);
    const float pad = ImGui::GetStyle().FramePadding.x;
    row_label_layout(painter, title, ImGui::GetFont(), ImGui::GetFontSize(), ImGui::GetColorU32(ImGuiCol_Text),
                     ImVec2(min.x + pad, min.y), ImVec2(max.x - pad, max.y));
    record_item("vault-row/" + std::string(id), "row", title_text + ", " + std::string(detail), selected);
    ImGui::PopID();
    // A click on the selected row clears the selection; on another row it replaces it. The colours
    // above still show the state before the click.
    if (clicked) {
        const bool was_selected = selected;
        selection.clear();
        if (!was_selected) selection = std::string(id);
    }
}

// Wraps themed_button with a transparent background and no border. Without an access label, the
// visible part of the label is recorded.
bool quiet_button(const char* label, bool enabled, const char* access_label, bool small) {
    if (small) ImGui::PushFont(text_style_font(TextStyle::Small));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = themed_button(label);
    // Without a background, keyboard focus would be hard to see, so it gets an outline while the
    // pointer is elsewhere.
    const bool focused = ImGui::IsItemFocused() && !ImGui::IsItemHovered();
    if (focused) {
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            ImGui::GetColorU32(ImGuiCol_ButtonHovered),
                                            ImGui::GetStyle().FrameRounding);
    }
    record_item(label, "button", access_label ? std::string(access_label) : std::string(visible_part(label)));
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (small) ImGui::PopFont();
    return clicked && enabled;
}

bool link_text(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().accent.vec4());
    // Leaves out the text after "##", and passing the size keeps the Selectable from stretching
    // across the whole line.
    const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, true);
    const bool clicked = ImGui::Selectable(text.c_str(), false, ImGuiSelectableFlags_None, size);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, current_palette().accent.u32());
    }
    record_item("link/" + text, "link", std::string(visible_part(text.c_str())));
    return clicked;
}

// Edits the caller's string in place. The id must start with "##", because its first two
// characters are cut off to form the recorded name.
void search_field(const char* id, const char* hint, std::string& text, float width, const char* label) {
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint(id, hint, &text);
    paint_state_border();
    if (ImGui::IsItemActive()) access_tree().set_focus(std::string(id + 2));  // ids start with "##"
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label);
    record_item(std::string(id + 2), "textbox", label, std::nullopt, text);
}

// Takes a view that need not be terminated, so the end pointer is passed along.
void muted_label(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, current_palette().muted.vec4());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    record_item("muted/" + std::string(text), "text", std::string(text));
}

}  // namespace trelvik
