/*
 * Draws a server as one clickable list row, with helpers for rows drawn elsewhere. server_row
 * submits a single selectable first, because the click, focus, hover state and rectangle are all
 * read back from the toolkit's last item. Tree lines, icon, star and text are then painted
 * straight into the draw list over that rectangle, so they take no layout space and no input. The
 * same text finally goes to the tooltip and to access_node.
 */
#include "look/server_row.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "look/access_record.hpp"
#include "look/icons.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "platform/access_tree.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

namespace {

void paint_star(ImDrawList* painter, ImVec2 centre, ImU32 colour) {
    constexpr float kOuter = 7.0f, kInner = 3.3f;
    ImVec2 points[10];
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart, starting straight up because screen y grows downwards. Even
        // points lie on the outer radius and odd ones on the inner, which gives five tips.
        const float angle = -std::numbers::pi_v<float> / 2 + static_cast<float>(i) * std::numbers::pi_v<float> / 5;
        const float radius = i % 2 == 0 ? kOuter : kInner;
        points[i] = ImVec2(centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius);
    }
    // The outline is concave, so it is filled as a fan of triangles around the centre; the modulo
    // joins point 9 back to point 0.
    for (int i = 0; i < 10; ++i) painter->AddTriangleFilled(centre, points[i], points[(i + 1) % 10], colour);
}

}  // namespace

RowResponse response_of_last_item(bool clicked) {
    // Call this directly after the item, before another one is submitted, or the id and focus
    // belong to the wrong widget.
    RowResponse response;
    response.clicked = clicked;
    response.id = last_item_id();
    response.focused = holds_nav_focus(response.id);
    response.gained_focus = response.focused && nav_just_moved_to(response.id);
    return response;
}

bool take_key(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    // A key without a mapping has index -1, which must not reach the arrays below.
    if (index < 0 || index >= IM_ARRAYSIZE(ImGuiIO::KeysDown)) return false;
    if (!ImGui::IsKeyPressed(index, true)) return false;
    ImGuiIO& io = ImGui::GetIO();
    // Clearing the duration as well as the down flag makes later IsKeyPressed checks in this frame
    // fail, since they test the duration.
    io.KeysDown[index] = false;
    io.KeysDownDuration[index] = -1.0f;
    return true;
}

bool fixed_width_selectable(bool selected, const char* label, float height) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::Selectable(label, selected, ImGuiSelectableFlags_None, ImVec2(width, height));
    if (selected) {
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x, min.y + 10), ImVec2(min.x + 3, max.y - 10),
                                                  current_palette().accent.u32(), 2.0f);
    }
    return clicked;
}

RowResponse server_row(const char* str_id, std::string_view name, std::string_view host, float height, bool favorite,
                       unsigned flags) {
    const ThemePalette& palette = current_palette();
    // The low byte is compared as a whole, while the compact and last-in-group bits lie above it:
    // 0x102 is still a plain row, and compact too.
    const bool plain = (flags & 0xFFu) == ServerRowPlain;
    const bool marked = !plain && (flags & ServerRowMarked) != 0;
    const bool compact = (flags & ServerRowCompact) != 0;

    // The selectable's label is the same for every row, so str_id alone keeps their ids apart.
    ImGui::PushID(str_id);
    const bool clicked = fixed_width_selectable(marked, "##row", height);
    RowResponse response = response_of_last_item(clicked);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (plain) response.focused = response.gained_focus = false;
    // A focused row reacts to Enter like a click, the toolkit's keyboard activation.
    if (!plain && holds_nav_focus(response.id) && take_key(ImGuiKey_Enter)) response.clicked = true;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float cy = (min.y + max.y) / 2;
    ImDrawList* painter = ImGui::GetWindowDrawList();

    if (!plain) {
        const ImU32 line = palette.border.u32();
        const float x = min.x + 12;
        // The vertical line runs through to the next row, but stops at the branch in the last row
        // of a group.
        painter->AddLine(ImVec2(x, min.y), ImVec2(x, (flags & ServerRowLastInGroup) ? cy : max.y), line, 1.0f);
        painter->AddLine(ImVec2(x, cy), ImVec2(min.x + 22, cy), line, 1.0f);
        if (holds_nav_focus(response.id))
            painter->AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), palette.accent.u32(), 4.0f, 0,
                             1.5f);
    }
    const float icon_x = min.x + (plain ? 20.0f : 36.0f);
    paint_server_icon(painter, ImVec2(icon_x - 8, cy - 7), ImVec2(icon_x + 8, cy + 7),
                      (marked ? palette.accent : palette.muted).u32());
    if (favorite) paint_star(painter, ImVec2(max.x - 15, cy), palette.accent.u32());

    const float text_min = icon_x + 17;
    // The star's centre is 15 points from the right edge and its radius 7, so it reaches 22 points
    // in; ending the text at 29 leaves a gap of 7.
    const float text_max = max.x - (favorite ? 29.0f : 7.0f);
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ImU32 name_colour = marked ? palette.accent.u32() : ImGui::GetColorU32(ImGuiCol_Text);
    if (compact || host.empty()) {
        row_label_layout(painter, name, font, size, name_colour, ImVec2(text_min, min.y), ImVec2(text_max, max.y));
    } else {
        // Each line is centred in its own half. In a row 48 high with a 14-point font, the name
        // starts at (25 - 14) / 2 = 5.5 and the host at 24 + (24 - 14) / 2 = 29.
        row_label_layout(painter, name, font, size, name_colour, ImVec2(text_min, min.y), ImVec2(text_max, cy + 1));
        row_label_layout(painter, host, font, size, palette.muted.u32(), ImVec2(text_min, cy), ImVec2(text_max, max.y));
    }

    std::string hover = std::string(name) + "\n" + std::string(host);
    if (favorite) hover += "\nFavorit";
    // The text goes through "%s" so that a percent sign in a name is not read as a format.
    if (hovered) ImGui::SetTooltip("%s", hover.c_str());
    access_node(str_id, "row", "Server öffnen, " + hover, {}, true, marked,
                AccessRect{min.x, min.y, max.x - min.x, max.y - min.y});
    return response;
}

}  // namespace trelvik
