/*
 * Lays out the settings page: a heading with a painted icon, and a body that shows the chosen
 * section as two columns. The body looks up a pair of section functions for the section held by
 * the navigation and calls them in each frame, the left one bare and the right one inside a card.
 * Both run within a settings column, which sets the edge their labels wrap at. Wide pages put the
 * columns side by side by moving the cursor back to the top, narrow ones stack them.
 */
#include "settings/settings_page.hpp"

#include <algorithm>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "model/settings_view.hpp"
#include "platform/access_tree.hpp"
#include "settings/settings_widgets.hpp"

namespace trelvik {

using namespace settings_ui;

namespace {

// Taken off before the width is halved: a content width of 764 leaves (764 - 24) / 2 = 370 for
// each column.
constexpr float kColumnGap = 24;

using Section = void (*)(PageContext);

// Plain function pointers suffice because the sections keep no state and share one signature.
struct SectionPair {
    Section left;
    Section right;
};

SectionPair section_pair(SettingsSection section) {
    switch (section) {
        case SettingsSection::Appearance: return {appearance_section, shortcuts_section};
        case SettingsSection::Backups: return {backup_section, auto_backup_section};
        case SettingsSection::Security: return {lock_section, mcp_catalog_section};
        case SettingsSection::AppInfo: return {app_info_section, data_directory_section};
    }
    // Reached only by a value outside the four cases; it falls back to the appearance page, so
    // both pointers are set for such a value too.
    return {appearance_section, shortcuts_section};
}

// The right column's content sits in a card of the faint colour.
void section_card(PageContext app, Section right, float width) {
    // The column below takes the card's inner width, so labels wrap inside its padding and not at
    // its outer edge.
    FramedBox card(ImVec2(16, 16), width);
    settings_column(card.inner_width(), [&] { right(app); });
}

}  // namespace

void paint_settings_icon() {
    const bool dark = current_appearance().dark;
    // Read before the Dummy, which moves the cursor on. The Dummy also makes the tile the last
    // item, and painting through the draw list does not change that.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(40, 40));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImU32 fill = dark ? IM_COL32(0x22, 0x3D, 0x56, 0xFF) : IM_COL32(0xDC, 0xEB, 0xF8, 0xFF);
    const ImU32 stroke = dark ? IM_COL32(0x76, 0xBC, 0xF9, 0xFF) : IM_COL32(0x0E, 0x59, 0x9A, 0xFF);
    painter->AddRectFilled(min, ImVec2(min.x + 40, min.y + 40), fill, 7.0f);
    const ImVec2 c(min.x + 20, min.y + 20);
    const float knob_x[] = {c.x + 3, c.x - 4, c.x + 1};
    for (int i = 0; i < 3; ++i) {
        const float y = c.y + static_cast<float>(i - 1) * 6;
        painter->AddLine(ImVec2(c.x - 9, y), ImVec2(c.x + 9, y), stroke, 1.5f);
    }
    // The knobs go over the finished tracks: the disc in the tile's colour hides the line behind
    // it, then the ring is drawn around it.
    for (int i = 0; i < 3; ++i) {
        const ImVec2 knob(knob_x[i], c.y + static_cast<float>(i - 1) * 6);
        painter->AddCircleFilled(knob, 2.5f, fill);
        painter->AddCircle(knob, 2.5f, stroke, 0, 1.5f);
    }
}

void settings_heading(PageContext) {
    paint_settings_icon();
    // Relies on the icon's Dummy still being the last item, so this has to come before anything
    // else is submitted.
    const float icon_top = ImGui::GetItemRectMin().y;
    ImGui::SameLine();
    ImFont* font = text_style_font(TextStyle::Heading);
    ImGui::PushFont(font);
    // The heading font is pushed first, so the line height is the heading's own. A line of 24
    // starts (40 - 24) / 2 = 8 points below the icon's top, which centres it on the tile.
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, icon_top + (40 - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextUnformatted("Einstellungen");
    ImGui::PopFont();
    access_node("page-title", "heading", "Einstellungen", {}, true, std::nullopt, item_rect());
}

void settings_body(PageContext app) {
    const float width = settings_content_width(ImGui::GetContentRegionAvail().x);
    const SectionPair pair = section_pair(app.nav().settings_section());
    ImGui::PushID("settings-body");
    ImGui::BeginGroup();
    if (settings_columns_side_by_side(width)) {
        const float column = (width - kColumnGap) * 0.5f;
        const float left_x = ImGui::GetCursorScreenPos().x;
        const float top = ImGui::GetCursorScreenPos().y;
        // The two columns have separate ID scopes, so a label used in both does not collide.
        ImGui::PushID("left");
        settings_column(column, [&] { pair.left(app); });
        ImGui::PopID();
        // The column ends its group last, so the item rectangle here is that of the whole left
        // column and not of its final widget.
        const float left_bottom = ImGui::GetItemRectMax().y;
        ImGui::SetCursorScreenPos(ImVec2(left_x + column + kColumnGap, top));
        ImGui::PushID("right");
        section_card(app, pair.right, column);
        ImGui::PopID();
        const float bottom = std::max(left_bottom, ImGui::GetItemRectMax().y);
        // The cursor would otherwise stay below the right column, and a longer left one would be
        // overlapped by what follows. The empty item of full width makes the enclosing group take
        // in the new position.
        ImGui::SetCursorScreenPos(ImVec2(left_x, bottom));
        ImGui::Dummy(ImVec2(width, 0));
    } else {
        ImGui::PushID("left");
        settings_column(width, [&] { pair.left(app); });
        ImGui::PopID();
        vertical_gap(12);
        ImGui::PushID("right");
        section_card(app, pair.right, width);
        ImGui::PopID();
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace trelvik
