/*
 * Draws a compact button by hand: an invisible ImGui item takes the input, and the draw list
 * paints frame, icon and label over its rectangle. One description string serves as ImGui ID,
 * tooltip and accessibility name. The hover, active and focus queries refer to the last submitted
 * item, so no other item may be submitted before they are made.
 */
#include "vault/copy_button.hpp"

#include <imgui.h>

#include "look/icons.hpp"
#include "look/theme.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {

std::string copy_button_description(std::string_view label, std::string_view name) {
    std::string text(label);
    text += " von ";
    text += name;
    text += " kopieren";
    return text;
}

bool copy_button(std::string_view label, std::string_view name, bool enabled) {
    constexpr float kIcon = 14.0f;
    const std::string description = copy_button_description(label, name);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    // With frame padding 4 by 3, inner spacing 4 and a 40 by 13 label, the size is 66 by 20; the
    // icon then starts 3 below the top and the label 3.5.
    const ImVec2 size(style.FramePadding.x * 2 + kIcon + style.ItemInnerSpacing.x + text_size.x,
                      std::max(kIcon, text_size.y) + style.FramePadding.y * 2);

    // Two buttons with the same label and name share this ID, so the caller must tell its rows
    // apart with an ID scope of its own.
    ImGui::PushID(description.c_str());
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton("copy", size) && enabled;
    // Counts hovering while disabled too, so the tooltip still names what the button would copy.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool framed = enabled && (ImGui::IsItemHovered() || ImGui::IsItemActive() || ImGui::IsItemFocused());
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (framed) {
        painter->AddRectFilled(
            min, max, ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
            style.FrameRounding);
    }
    const ImU32 colour = ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    const ImVec2 icon_min(min.x + style.FramePadding.x, min.y + (size.y - kIcon) * 0.5f);
    paint_copy_icon(painter, icon_min, ImVec2(icon_min.x + kIcon, icon_min.y + kIcon), colour);
    painter->AddText(ImVec2(icon_min.x + kIcon + style.ItemInnerSpacing.x, min.y + (size.y - text_size.y) * 0.5f),
                     colour, label.data(), label.data() + label.size());
    if (!enabled) ImGui::EndDisabled();
    if (hovered) ImGui::SetTooltip("%s", description.c_str());
    access_node(description, "button", description, {}, enabled, std::nullopt,
                AccessRect{min.x, min.y, max.x - min.x, max.y - min.y});
    ImGui::PopID();
    return clicked;
}

}  // namespace trelvik
