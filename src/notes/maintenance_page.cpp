/*
 * Draws the reminders of one server or of all servers and carries out at most one action per
 * frame. maintenance_page collects the rows, and reminder_row draws each one and returns a click
 * as a ReminderAction instead of acting on it. After the last row, run_action turns the chosen
 * action into a page change, a request or a form. A null server selects the list across servers,
 * where the filter kept in the App's views applies; for a single server that filter is ignored.
 * overview_reminder_row stands apart and draws a line without buttons.
 */
#include "notes/maintenance_page.hpp"

#include <optional>
#include <span>
#include <variant>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/page_context.hpp"
#include "look/anchored_menu.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/reminder_forms.hpp"
#include "model/reminders.hpp"
#include "notes/page_parts.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {

namespace {

// Like the other actions, this owns its values rather than pointing at a row, so it stays valid
// until run_action uses it after the loop.
struct OpenServer {
    std::string server_id;
};
struct Complete {
    trelvik::Json params;
};
// Carries the whole reminder, because the form is filled from its present values.
struct Edit {
    trelvik::Json reminder;
    std::string server_id;
};
// The title travels beside the params because the delete form takes it as a separate argument.
struct Delete {
    trelvik::Json params;
    std::string title;
};
using ReminderAction = std::variant<OpenServer, Complete, Edit, Delete>;

// `server` is dereferenced once the `all_servers` branch has returned, so it must not be null when
// `all_servers` is false.
void maintenance_header(Navigation& nav, Dialogs& dialogs, bool all_servers, bool writable,
                        const trelvik::Json* server) {
    if (all_servers) {
        page_heading("Alle Termine");
        return;
    }
    WrappingRow row;
    row.next(WrappingRow::text_width("Wartung und Prüfungen"));
    page_heading("Wartung und Prüfungen");
    row.next(WrappingRow::button_width("Termin hinzufügen"));
    ImGui::BeginDisabled(!writable);
    if (page_button("add-reminder", "Termin hinzufügen"))
        open_reminder_form(dialogs, new_reminder_values(), json_string(*server, "id"));
    ImGui::EndDisabled();
    // Placed after EndDisabled, so the link to all reminders also works without write access.
    row.next(WrappingRow::text_width("Alle Termine"));
    if (link_button("all-reminders", "Alle Termine")) nav.open(Page::AllReminders);
}

void reminder_search_bar(MaintenanceFilter& filter) {
    search_field("reminder-search", "Aufgabe, Server oder Verantwortliche suchen …", filter.query,
                 "Termine durchsuchen");
}

// Writes the choice straight into the filter, which maintenance_page reads afterwards, so the list
// follows in the same frame. The closed combo shows the label taken before the choice and catches
// up one frame later.
void reminder_status_filter(MaintenanceFilter& filter) {
    const std::string face(reminder_status_filter_label(filter.status));
    // At most 240 wide and at least 1: with 600 available it is 240, with 180 it is 180, with 0 it
    // is 1. The lower bound matters because ImGui gives zero and negative widths a special
    // meaning.
    ImGui::SetNextItemWidth(std::min(240.0f, std::max(ImGui::GetContentRegionAvail().x, 1.0f)));
    if (begin_themed_combo("##maintenance-status", face.c_str())) {
        // Relies on the enum values running from 0 without gaps up to the count. The same number
        // ends the entry's access id, as in "maintenance-status/2".
        for (int i = 0; i < kReminderStatusFilterCount; ++i) {
            const auto value = static_cast<ReminderStatusFilter>(i);
            const std::string label(reminder_status_filter_label(value));
            if (ImGui::Selectable(label.c_str(), value == filter.status)) filter.status = value;
            access_node("maintenance-status/" + std::to_string(i), "menuitem", label, {}, true, value == filter.status,
                        item_rect());
        }
        ImGui::EndCombo();
    }
    access_node("maintenance-status", "combobox", "Terminstatus, " + face, face, true, std::nullopt, item_rect());
    // The reset button appears when a query is typed or a status other than All is chosen, and
    // replaces the whole filter, query and status together.
    if (!filter.query.empty() || filter.status != ReminderStatusFilter::All) {
        ImGui::SameLine();
        if (page_button("reset-reminder-filter", "Filter zurücksetzen")) filter = MaintenanceFilter{};
    }
}

// The button's click opens the menu; while the menu is closed the result is empty. EndPopup must
// run exactly when begin_anchored_menu returned true, which is why it stands inside the branch.
std::optional<ReminderAction> reminder_more_menu(const ReminderRow& row) {
    std::optional<ReminderAction> action;
    if (begin_anchored_menu("more-actions-menu", page_button("more-actions", "Weitere Aktionen"))) {
        if (ImGui::MenuItem("Bearbeiten")) action = Edit{*row.reminder, json_string(*row.server, "id")};
        access_node("edit-reminder", "menuitem", "Bearbeiten", {}, item_enabled(), std::nullopt, item_rect());
        if (ImGui::MenuItem("Löschen"))
            action = Delete{reminder_params(*row.server, *row.reminder), json_string(*row.reminder, "title")};
        access_node("delete-reminder", "menuitem", "Löschen", {}, item_enabled(), std::nullopt, item_rect());
        ImGui::EndPopup();
    }
    return action;
}

std::optional<ReminderAction> reminder_row(const ReminderRow& row, std::size_t index, bool all_servers, bool writable) {
    std::optional<ReminderAction> action;
    const trelvik::Json& server = *row.server;
    const trelvik::Json& reminder = *row.reminder;
    // The list can mix records of several servers, so a reminder's id is scoped under its server's
    // id; two servers may then use the same reminder id without their buttons colliding.
    ImGui::PushID(json_string(server, "id").c_str());
    RecordScope scope(reminder, index);
    ImGui::Separator();
    strong_label(json_str_or_empty(reminder, "title"));

    WrappingRow body;
    const std::string due = display_date(json_str_or_empty(reminder, "due"));
    body.next(WrappingRow::text_width(due));
    // The server link on this row is as tall as a button, so the date is lowered by the frame
    // padding to share its text line.
    ImGui::AlignTextToFramePadding();
    strong_label(due);
    const std::string_view kind = reminder_kind_label(reminder);
    body.next(WrappingRow::text_width(kind));
    strong_label(kind);
    // The server's name is shown where rows of different servers stand together; on a server's own
    // tab it would only repeat the selection.
    if (all_servers) {
        const std::string_view name = json_str_or_empty(server, "name");
        body.next(WrappingRow::text_width(name));
        if (link_button("open-server", name)) action = OpenServer{json_string(server, "id")};
    }
    if (const std::string_view owner = json_str_or_empty(reminder, "owner"); !owner.empty()) {
        const std::string text = "Verantwortlich: " + std::string(owner);
        body.next(WrappingRow::text_width(text));
        weak_label(text);
    }
    if (const std::string repeat = reminder_repeat_text(reminder); !repeat.empty()) {
        body.next(WrappingRow::text_width(repeat));
        weak_label(repeat);
    }

    ImGui::BeginDisabled(!writable);
    WrappingRow actions;
    // A finished reminder cannot be completed again, but its menu still offers editing and
    // deleting.
    if (row.status != ReminderStatus::Done) {
        actions.next(WrappingRow::button_width("Erledigen"));
        if (page_button("complete-reminder", "Erledigen")) action = Complete{reminder_params(server, reminder)};
    }
    actions.next(WrappingRow::button_width("Weitere Aktionen"));
    // Assigned only when the menu yields something, so a closed menu does not wipe out an action
    // set by a button above.
    if (auto chosen = reminder_more_menu(row)) action = std::move(chosen);
    ImGui::EndDisabled();
    ImGui::PopID();
    return action;
}

// Takes the action by value so that the params can be moved on into the request or the form.
void run_action(PageContext app, ReminderAction action) {
    if (auto* open = std::get_if<OpenServer>(&action)) {
        // Switches to the maintenance tab of the clicked server, from the list of all servers to
        // that one's own.
        app.nav().open_for_server(open->server_id, Page::Maintenance);
    } else if (auto* complete = std::get_if<Complete>(&action)) {
        app.request("complete-reminder", std::move(complete->params));
    } else if (auto* edit = std::get_if<Edit>(&action)) {
        open_reminder_form(app.dialogs(), edit->reminder, edit->server_id);
    } else if (auto* remove = std::get_if<Delete>(&action)) {
        app.dialogs().open_form(reminder_delete_form(std::move(remove->params), remove->title));
    }
}

}  // namespace

void open_reminder_form(Dialogs& dialogs, const trelvik::Json& values, const std::string& server_id) {
    dialogs.open_form(reminder_form(values, server_id));
}

void maintenance_page(PageContext app, const trelvik::Json* server) {
    const bool all_servers = server == nullptr;
    const bool writable = app.can_write();
    maintenance_header(app.nav(), app.dialogs(), all_servers, writable, server);

    // These defaults hold for a single server: an empty query and All, so a filter set on the page
    // of all reminders does not hide rows there.
    std::span<const trelvik::Json> servers;
    std::string query;
    ReminderStatusFilter status = ReminderStatusFilter::All;
    if (all_servers) {
        reminder_search_bar(app.views().maintenance_filter);
        reminder_status_filter(app.views().maintenance_filter);
        const trelvik::Json& all = json_member_or_null(app.state(), "servers");
        // The span views the array inside the App's state without copying it. Anything other than
        // an array leaves the span empty, and the page ends in its empty text.
        if (all.is_array()) servers = std::span<const trelvik::Json>(all.get_ref<const trelvik::Json::array_t&>());
        query = app.views().maintenance_filter.query;
        status = app.views().maintenance_filter.status;
    } else {
        // One record is treated as a list of length one, so both modes share the code below.
        servers = std::span<const trelvik::Json>(server, 1);
    }
    const std::string today = json_string(app.status(), "today");
    const std::vector<ReminderRow> rows = collect_reminder_rows(servers, all_servers, query, status, today);

    std::optional<ReminderAction> action;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A heading is drawn wherever the status differs from the row before. Rows with the
        // statuses Overdue, Overdue, Today get headings before rows 0 and 2. This needs rows
        // grouped by status, or a heading would appear twice.
        if (i == 0 || rows[i].status != rows[i - 1].status) {
            ImGui::Dummy(ImVec2(0, 10));
            strong_label(reminder_status_label(rows[i].status));
        }
        if (auto chosen = reminder_row(rows[i], i, all_servers, writable)) action = std::move(chosen);
    }
    if (rows.empty()) {
        // Keeps two empty cases apart: no reminders entered at all, and none that match the chosen
        // search or status.
        if (query.empty() && status == ReminderStatusFilter::All)
            text_label(all_servers ? "Für die aktiven Server sind keine Termine eingetragen."
                                   : "Für diesen Server sind keine Termine eingetragen.");
        else text_label("Keine Termine für diese Auswahl.");
    }
    // Runs after the loop because the rows hold pointers into the records, and an action may
    // change the state those records belong to.
    if (action) run_action(app, std::move(*action));
}

// Today's and overdue reminders start with a word saying so, the overdue one in the warning
// colour; any other status starts directly with the date. The status is worked out against the
// `today` passed in, not a clock read here.
void overview_reminder_row(const trelvik::Json& reminder, std::string_view today) {
    WrappingRow row;
    const ReminderStatus status = reminder_status(reminder, today);
    if (status == ReminderStatus::Today) {
        row.next(WrappingRow::text_width("Heute"));
        strong_label("Heute");
    } else if (status == ReminderStatus::Overdue) {
        row.next(WrappingRow::text_width("Überfällig"));
        coloured_label("Überfällig", current_palette().warning.u32());
    }
    const std::string due = display_date(json_str_or_empty(reminder, "due"));
    row.next(WrappingRow::text_width(due));
    strong_label(due);
    const std::string_view title = json_str_or_empty(reminder, "title");
    row.next(WrappingRow::text_width(title));
    strong_label(title);
    if (const std::string_view owner = json_str_or_empty(reminder, "owner"); !owner.empty()) {
        const std::string text = "Verantwortlich: " + std::string(owner);
        row.next(WrappingRow::text_width(text));
        weak_label(text);
    }
}

}  // namespace trelvik
