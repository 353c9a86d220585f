/*
 * Shows the SSH keys of the whole vault or of one server, with an add menu, a search and a detail
 * panel under the selected row. The search field is drawn first, then the rows are collected with
 * its text and drawn. Clicks on assignments and usages are noted in a KeyAction that carry_out
 * handles after the list. Entries of the export and context menus act on the App directly while
 * their row is being drawn.
 */
#include "vault/keys_page.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/anchored_menu.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/key_forms.hpp"
#include "model/key_rows.hpp"
#include "model/unicode_text.hpp"
#include "vault/key_menus.hpp"
#include "vault/vault_widgets.hpp"

namespace trelvik {

namespace {

// What a click in the list asks for; carried out after the last row.
struct KeyAction {
    // None is the default, so a frame without a click leaves carry_out with nothing to do.
    enum Kind { None, Assign, Release, OpenUsage } kind = None;
    trelvik::Json key;
    // Filled for Release and OpenUsage only; Assign leaves it empty and carry_out does not read it
    // there.
    KeyUsage usage;
};

void caption(const char* text) {
    ImGui::PushFont(text_style_font(TextStyle::Small));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
    record_item(std::string("caption/") + text, "text", text);
}

// Draws one usage as a link to its server, followed by a button that releases the assignment.
void usage_row(bool can_release, const KeyUsage& usage, const trelvik::Json& key, KeyAction& action) {
    const std::string link = key_usage_link_text(usage);
    // Both ids are needed because a key can be used by several repositories of one server: "s1/r1"
    // and "s1/r2" stay distinct.
    ImGui::PushID((usage.server_id + "/" + usage.repository_id).c_str());
    ImGui::AlignTextToFramePadding();
    if (link_text(link)) action = {KeyAction::OpenUsage, key, usage};
    ImGui::SameLine();
    // The visible label is the same in every usage row, so the accessible one names the usage it
    // would release.
    const std::string release_label = "Zuordnung zu " + link + " lösen";
    if (quiet_button("Zuordnung lösen", can_release, release_label.c_str(), true))
        action = {KeyAction::Release, key, usage};
    ImGui::PopID();
}

// Draws the panel of the selected key: fingerprint, purpose, usages and the action buttons. The
// controls are derived once and shared by the usage rows, the buttons and the export menu, so they
// agree within a frame.
void key_detail(PageContext app, const KeyRow& row, KeyAction& action) {
    const trelvik::Json& key = row.record;
    const KeyControls controls = key_controls(row, app.can_write());
    FramedBox box;
    caption("Fingerprint");
    const std::string fingerprint = json_string(key, "fingerprint");
    if (fingerprint.empty()) {
        text_label("Nicht hinterlegt");
    } else {
        ImGui::PushFont(text_style_font(TextStyle::Monospace));
        text_label(fingerprint);
        ImGui::PopFont();
    }
    const std::string purpose = json_string(key, "purpose");
    if (!purpose.empty()) text_label("Zweck: " + purpose);
    caption("Verwendungen");
    if (row.usages.empty()) muted_label("Keinem Server oder Repository zugeordnet.");
    for (const KeyUsage& usage : row.usages) usage_row(controls.release, usage, key, action);

    ImGui::BeginDisabled(!controls.assign);
    if (themed_button("Server / Git zuordnen")) action = {KeyAction::Assign, key, {}};
    record_item("assign-key", "button", "Server / Git zuordnen");
    ImGui::EndDisabled();
    ImGui::SameLine();
    // This button stays enabled, since each entry of its menu is enabled or disabled by the
    // controls on its own.
    const bool export_clicked = menu_button("Exportieren");
    record_item("key-export", "button", "Exportieren");
    if (begin_anchored_menu("key-export-menu", export_clicked)) {
        key_export_menu(app, key, controls);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!controls.more);
    const bool more_clicked = menu_button("Mehr");
    record_item("key-more", "button", "Mehr");
    ImGui::EndDisabled();
    // Begun outside the disabled block, so the state of the button does not carry over to the menu
    // entries. It is called every frame, as the click flag only opens the popup; EndPopup is due
    // only when it returns true.
    if (begin_anchored_menu("key-context-menu", more_clicked)) {
        key_context_menu(app, key);
        ImGui::EndPopup();
    }
}

// Draws heading and rows from one layout. A wide table shows status and usage count in columns, a
// narrow one joins them in a line below the row.
void key_rows(PageContext app, const std::vector<KeyRow>& rows, KeyAction& action) {
    const KeyTableLayout layout = key_table_layout(ImGui::GetContentRegionAvail().x);
    if (layout.wide) {
        fixed_width_label(layout.name_width, "Name");
        ImGui::SameLine();
        fixed_width_label(layout.status_width, "Status");
        ImGui::SameLine();
        ImGui::TextUnformatted("Verwendungen");
    }
    std::string& selection = app.views().list_searches.selected_key;
    for (const KeyRow& row : rows) {
        const std::string id = json_string(row.record, "id");
        ImGui::PushID(("vault-key/" + id).c_str());
        ImGui::Separator();
        const std::string status = key_kind_label(row);
        const std::string uses = key_usage_count_text(row.usages.size());
        // The accessible text carries status and usages in both layouts. A click changes the
        // selection here, so the panel below opens or closes in the same frame.
        vault_list_row(json_str_or_empty(row.record, "name"), status + ", " + uses, id, layout.name_width, selection);
        if (layout.wide) {
            ImGui::SameLine();
            // The row is as high as a framed widget, so plain text is lowered by the frame padding
            // to sit level with the title.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y);
            fixed_width_label(layout.status_width, status);
            ImGui::SameLine();
            ImGui::TextUnformatted(std::to_string(row.usages.size()).c_str());
        } else {
            text_label(status + " · " + uses);
        }
        if (selection == id) key_detail(app, row, action);
        ImGui::PopID();
    }
}

// Applies the noted action. Assigning and releasing only open a form, in which the scope is passed
// along for a new assignment; opening a usage switches to the keys page of its server.
void carry_out(PageContext app, const KeyAction& action, const trelvik::Json* scope) {
    switch (action.kind) {
        case KeyAction::None: break;
        case KeyAction::Assign: app.dialogs().open_form(key_assign_form(action.key, scope, app.state())); break;
        case KeyAction::Release:
            app.dialogs().open_form(key_release_form(action.key, action.usage.server_id, action.usage.repository_id,
                                                     key_usage_link_text(action.usage)));
            break;
        case KeyAction::OpenUsage: app.nav().open_for_server(action.usage.server_id, Page::Keys); break;
    }
}

}  // namespace

// Draws the whole page; a null scope means all keys. The order matters: search first, then rows,
// then the selection check, and the noted action last.
void keys_page(PageContext app, const trelvik::Json* scope) {
    const bool add_clicked =
        vault_page_header("SSH-Schlüssel", "Schlüssel hinzufügen", key_add_enabled(scope, app.can_write()));
    if (begin_anchored_menu("key-add-menu", add_clicked)) {
        key_add_menu(app, scope);
        ImGui::EndPopup();
    }
    ImGui::Dummy(ImVec2(0, 4));
    std::string& search = app.views().list_searches.key_search;
    search_field("##key-search", "Schlüsselname oder Fingerprint suchen", search,
                 std::min(ImGui::GetContentRegionAvail().x, 440.0f), "Schlüsselname oder Fingerprint suchen");

    const std::vector<KeyRow> rows = collect_key_rows(app.state(), scope, search);
    std::string& selection = app.views().list_searches.selected_key;
    // Drops a selection that is no longer in the list, for example because the search hides it or
    // the key was removed.
    if (std::none_of(rows.begin(), rows.end(),
                     [&](const KeyRow& row) { return json_str_or_empty(row.record, "id") == selection; }))
        selection.clear();

    if (rows.empty()) {
        // A search of blanks only counts as none, so the page then explains why the list itself is
        // empty instead of blaming the search.
        if (!trim_unicode_whitespace(search).empty()) {
            text_label("Kein SSH-Schlüssel entspricht der Suche.");
            // The rows are already collected, so the full list returns with the next frame.
            if (plain_button("Suche zurücksetzen")) search.clear();
        } else if (scope) {
            text_label("Diesem Server ist noch kein SSH-Schlüssel zugeordnet.");
            if (link_text("Alle Schlüssel öffnen")) app.nav().open(Page::AllKeys);
        } else {
            text_label("Der Schlüsseltresor ist leer.");
        }
        return;
    }
    KeyAction action;
    key_rows(app, rows, action);
    carry_out(app, action, scope);
}

}  // namespace trelvik
