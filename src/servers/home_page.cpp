/*
 * Draws the start page in immediate mode: a header, then quick access and upcoming reminders, side
 * by side or stacked. Both sections read index lists cached in the page views and use them to
 * index straight into the server array of the current state, so cache and array have to match.
 * While drawing, a click only fills in one shared HomeAction. It is carried out after the last
 * widget, when the references into lists and servers are no longer needed for drawing. With no
 * active server, a placeholder stands in for both sections.
 */
#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/icons.hpp"
#include "look/server_row.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/home_lists.hpp"
#include "model/json_helpers.hpp"
#include "model/reminders.hpp"
#include "model/server_form.hpp"
#include "model/server_list.hpp"
#include "platform/access_tree.hpp"
#include "servers/page_parts.hpp"
#include "servers/server_pages.hpp"

namespace trelvik {

namespace {

// In each pair the light colour comes first and the dark one second, in the argument order of
// pick().
constexpr Rgb kBadgeLight{0xDC, 0xEB, 0xF8}, kBadgeDark{0x22, 0x3D, 0x56};
constexpr Rgb kAccentLight{0x0E, 0x59, 0x9A}, kAccentDark{0x76, 0xBC, 0xF9};
constexpr Rgb kWarningLight{0x8A, 0x45, 0x00}, kWarningDark{0xFA, 0xBC, 0x6F};
constexpr Rgb kFrameLight{0xFF, 0xFF, 0xFF}, kFrameDark{0x22, 0x2F, 0x3C};
constexpr Rgb kStrokeLight{0xD3, 0xDD, 0xE5}, kStrokeDark{0x3C, 0x4C, 0x5C};

void page_header(const HomeLists& lists) {
    const ImVec2 badge = ImGui::GetCursorScreenPos();
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(badge, ImVec2(badge.x + 44, badge.y + 44), pick(kBadgeLight, kBadgeDark).u32(), 9.0f);
    // Centres a 21 point icon in the 44 point badge: (44 - 21) / 2.0f gives 11.5 on each side. The
    // float divisor matters, as integer division would give 11.
    const ImVec2 icon(badge.x + (44 - 21) / 2.0f, badge.y + (44 - 21) / 2.0f);
    paint_home_icon(painter, icon, ImVec2(icon.x + 21, icon.y + 21), pick(kAccentLight, kAccentDark).u32());
    // Shapes on the draw list do not move the layout cursor, so the badge's area is reserved here;
    // without it SameLine would have no badge to put the title beside.
    ImGui::Dummy(ImVec2(44, 44));
    ImGui::SameLine();
    ImGui::BeginGroup();
    // No vertical gap, so the count line sits directly under the title; the group keeps both lines
    // to the right of the badge.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::PushFont(text_style_font(TextStyle::Heading));
    ImGui::TextUnformatted("Startseite");
    ImGui::PopFont();
    access_node("home-title", "heading", "Startseite", {}, true, std::nullopt, item_rect());
    if (lists.active_count != 0) muted_label(active_servers_line(lists.active_count), false);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// One line cut to the width, in a colour; the full text as tooltip when asked.
void cut_line(std::string_view text, Rgb colour, float width, bool tooltip) {
    ImFont* font = ImGui::GetFont();
    const std::string shown = fit_text_with_ellipsis(font, ImGui::GetFontSize(), text, width);
    coloured_label(shown, colour, false);
    // SetTooltip takes a printf format, so a percent sign in a name must arrive through "%s". The
    // view is copied because it need not end in a null character.
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(text).c_str());
}

// Entries of lists.quick are indices into `servers` and are used without a range check, so each
// must be below servers.size(). `action` is written only on a click and otherwise keeps what it
// held.
void quick_access(const HomeLists& lists, std::span<const trelvik::Json> servers, bool writable, float width,
                  HomeAction& action) {
    section_heading("Server im Schnellzugriff");
    {
        // The inner block ends the frame's lifetime before the two buttons below are laid out. The
        // style variable is popped inside it, so they get the normal spacing back.
        FramedBox frame(ImVec2(4, 4), width,
                        BoxLook{pick(kFrameLight, kFrameDark), pick(kStrokeLight, kStrokeDark), 8.0f});
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
        for (std::size_t n = 0; n < lists.quick.size(); ++n) {
            const trelvik::Json& server = servers[lists.quick[n]];
            // The line goes above each row but the first, so three rows get two lines. With item
            // spacing at zero, the Dummy supplies the one point of height the line needs.
            if (n > 0) {
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + frame.inner_width(), at.y),
                                                    ImGui::GetColorU32(ImGuiCol_Separator));
                ImGui::Dummy(ImVec2(frame.inner_width(), 1));
            }
            const std::string id = json_string(server, "id");
            ImGui::PushID(id.c_str());
            ImGui::PushID(static_cast<int>(n));  // ids that repeat stay apart
            const RowResponse row =
                server_row("quick-server", json_str_or_empty(server, "name"), json_str_or_empty(server, "host"), 48,
                           json_flag(server, "favorite"), ServerRowPlain);
            // Stores the index into `servers`, not the row number: with quick = {4, 7}, a click on
            // the second row stores 7, not 1.
            if (row.clicked) action = {HomeAction::OpenServer, lists.quick[n], Page::Overview};
            ImGui::PopID();
            ImGui::PopID();
        }
        // With no rows, this item still gives the frame its full inner width.
        if (lists.quick.empty()) ImGui::Dummy(ImVec2(frame.inner_width(), 1));
        ImGui::PopStyleVar();
    }
    WrapRow row;
    row.item(WrapRow::button_width("Server suchen"));
    if (recorded_button("Server suchen")) action = {HomeAction::SearchServers};
    // Without write access the button is left out, not shown disabled.
    if (writable) {
        row.item(WrapRow::button_width("Server hinzufügen"));
        if (recorded_button("Server hinzufügen")) action = {HomeAction::AddServer};
    }
}

// Each upcoming entry is a pair: the server's index, then the reminder's position in that server's
// "reminders" array. Reordering either array makes cached pairs point at other records.
void upcoming_reminders(const HomeLists& lists, std::span<const trelvik::Json> servers, const std::string& today,
                        float width, HomeAction& action) {
    section_heading("Nächste Termine");
    if (lists.upcoming.empty()) muted_label("Keine offenen Termine.");
    for (std::size_t n = 0; n < lists.upcoming.size(); ++n) {
        const auto [s, r] = lists.upcoming[n];
        const trelvik::Json& server = servers[s];
        const trelvik::Json& reminder = json_member_or_null(server, "reminders")[r];
        if (n > 0) ImGui::Separator();
        ImGui::PushID(json_string(server, "id").c_str());
        ImGui::PushID(json_string(reminder, "id").c_str());
        ImGui::PushID(static_cast<int>(n));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
        // Status and date text are both worked out from the same `today`, so the warning colour
        // cannot disagree with the wording over which day it is.
        const bool overdue = reminder_status(reminder, today) == ReminderStatus::Overdue;
        cut_line(reminder_date_text(reminder, today), overdue ? pick(kWarningLight, kWarningDark) : muted_colour(),
                 width, false);
        const std::string title = json_string(reminder, "title");
        const std::string name = json_string(server, "name");
        const std::string shown = fit_text_with_ellipsis(ImGui::GetFont(), ImGui::GetFontSize(), title, width);
        // Only the visible title is cut; tooltip and access label carry it whole. For title
        // "Update" and server "web" the tooltip shows "Update" above "Wartung für web öffnen", and
        // the access label joins the two with a comma.
        const std::string tooltip = title + "\nWartung für " + name + " öffnen";
        const std::string label = title + ", Wartung für " + name + " öffnen";
        if (page_link("reminder-title", shown, tooltip.c_str(), label.c_str()))
            action = {HomeAction::OpenServer, s, Page::Maintenance};
        cut_line(name, muted_colour(), width, true);
        ImGui::PopStyleVar();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
    }
    if (page_link("all-reminders", "Alle Termine")) action = {HomeAction::AllReminders};
}

void carry_out(PageContext app, const HomeAction& action, std::span<const trelvik::Json> servers) {
    switch (action.kind) {
        case HomeAction::None: return;
        case HomeAction::SearchServers: open_server_list(app.nav(), app.views(), false); return;
        // A null server asks for a form without an existing record; edit_server in the server
        // header passes the record instead.
        case HomeAction::AddServer: app.dialogs().open_form(server_form(nullptr, app.state())); return;
        case HomeAction::OpenServer:
            // The index is checked again here, and one outside the array selects nothing.
            if (action.server < servers.size())
                app.select_server(json_string(servers[action.server], "id"), false, action.page);
            return;
        case HomeAction::AllReminders:
            // Puts the filter back to its default first, so one left from an earlier visit does
            // not hide reminders.
            app.views().maintenance_filter = MaintenanceFilter{};
            app.nav().open(Page::AllReminders);
            return;
    }
}

}  // namespace

void open_server_list(Navigation& nav, PageViews& views, bool archive) {
    views.sidebar.search.clear();
    nav.show_all_servers(archive);
    views.sidebar_shown = true;
    // Focus is only requested by a flag, since the search field is not drawn in this call.
    views.sidebar.focus_search_request = true;
}

void home_page(PageContext app) {
    const bool writable = app.can_write();
    const std::span<const trelvik::Json> servers = state_servers(app.state());
    // Filled only while the cache is empty. The lists hold positions, so code that adds, removes
    // or reorders servers has to reset the cache.
    if (!app.views().home_lists) app.views().home_lists = home_page_lists(servers);
    const HomeLists& lists = *app.views().home_lists;
    const std::string today = json_string(app.status(), "today");

    const float width = std::min(ImGui::GetContentRegionAvail().x, 1120.0f);
    ImGui::BeginGroup();
    page_header(lists);
    ImGui::Dummy(ImVec2(0, 4));
    const ImVec2 rule = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(rule, ImVec2(rule.x + width, rule.y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(width, 10));

    if (lists.active_count == 0) {
        // Wrap positions are relative to the window, so the cursor's x is added: at a width of 900
        // the text wraps 600 points right of the cursor.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(width, 600.0f));
        server_placeholder(app);
        ImGui::PopTextWrapPos();
        // This early return has to close the group opened above the header.
        ImGui::EndGroup();
        return;
    }

    HomeAction action;
    // At exactly 740 the gap of 28 leaves each column (740 - 28) / 2 = 356 points; anything
    // narrower stacks the sections.
    if (width >= 740) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
        two_columns(
            "home-columns", width, 28,
            [&] { quick_access(lists, servers, writable, ImGui::GetContentRegionAvail().x, action); },
            [&] { upcoming_reminders(lists, servers, today, ImGui::GetContentRegionAvail().x, action); });
        ImGui::PopStyleVar();
    } else {
        quick_access(lists, servers, writable, width, action);
        ImGui::Dummy(ImVec2(0, 16));
        upcoming_reminders(lists, servers, today, width, action);
    }
    ImGui::EndGroup();
    carry_out(app, action, servers);
}

}  // namespace trelvik
