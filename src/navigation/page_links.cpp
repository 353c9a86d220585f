/*
 * Draws the navigation strip: two page links, then a row with the tools menu on the left and the
 * settings link on the right. page_links tightens the spacing and hands the untouched style down
 * to tools_menu, which needs it for the popup. page_links_height must be kept in step with what
 * page_links draws, since the sidebar reserves that much room.
 */
#include "navigation/page_links.hpp"

#include <imgui.h>

#include "app/navigation.hpp"
#include "look/anchored_menu.hpp"
#include "look/access_record.hpp"
#include "look/icons.hpp"
#include "look/widgets.hpp"
#include "model/top_bar_menus.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

constexpr float kLinkHeight = 28;

void tools_menu_items(Navigation& nav) {
    for (const auto& [target, label] : kToolPages) {
        if (ImGui::Selectable(label, nav.page() == target)) {
            nav.open(target);
            ImGui::CloseCurrentPopup();
        }
        access_node(std::string("tool-") + label, "menuitem", label, {}, true, nav.page() == target, item_rect());
    }
}

void tools_menu(Navigation& nav, const ImGuiStyle& page_style) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 3));
    const bool selected = is_tool_page(nav.page());
    const char* label = "Werkzeuge";
    const float chevron = 10;
    // Left margin 6, text, gap 4, chevron 10, right margin 6: the text width plus 26. The
    // chevron's position below is counted back from the right edge with the same numbers.
    const ImVec2 size(ImGui::CalcTextSize(label).x + 12 + chevron + 4, ImGui::GetFrameHeight());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##tools", selected, 0, size);
    access_node("tools", "button", label, {}, true, selected, item_rect());
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    painter->AddText(ImVec2(at.x + 6, at.y + (size.y - ImGui::GetTextLineHeight()) / 2), colour, label);
    const float cx = at.x + size.x - chevron - 6;
    paint_chevron_down(painter, ImVec2(cx, at.y + size.y / 2 - 4), ImVec2(cx + chevron, at.y + size.y / 2 + 4), colour);
    {
        // The compact spacing belongs to the links; the menu's rows are as high as every other menu's.
        const ImGuiStyle links_style = ImGui::GetStyle();
        // The whole style is replaced while two style variables are still pushed. It has to be put
        // back before PopStyleVar, or the compact spacing set by page_links would be lost for the
        // rest of the row.
        ImGui::GetStyle() = page_style;
        if (begin_anchored_menu("tools-menu", clicked)) {
            tools_menu_items(nav);
            ImGui::EndPopup();
        }
        ImGui::GetStyle() = links_style;
    }
    // The settings link keeps the right end of the row.
    const char* settings = "Einstellungen";
    const float width = ImGui::CalcTextSize(settings).x + 12;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    if (ImGui::Selectable(settings, nav.page() == Page::Settings, 0, ImVec2(width, ImGui::GetFrameHeight())))
        nav.open(Page::Settings);
    access_node("settings-link", "link", settings, {}, true, nav.page() == Page::Settings, item_rect());
    ImGui::PopStyleVar(2);
}

}  // namespace

// The gap of 4, two links of 28 with 2 points of spacing each (60), the tools row and the bottom
// padding. Another link needs another row in this sum.
float page_links_height() {
    return 4 + 2 * (kLinkHeight + 2) + ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y;
}

void page_links(Navigation& nav) {
    // A copy, not a reference: the push below writes into the live style, and the menu needs the
    // values from before it.
    const ImGuiStyle page_style = ImGui::GetStyle();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    if (nav_link_button(nav.page() == Page::Home, NavIconVariant::Home, "Startseite", kLinkHeight)) {
        nav.go_home();
    }
    if (nav_link_button(nav.page() == Page::AllCredentials, NavIconVariant::Card, "Passwortmanager", kLinkHeight))
        nav.open(Page::AllCredentials);  // the selection stays
    tools_menu(nav, page_style);
    ImGui::PopStyleVar();
}

}  // namespace trelvik
