/*
 * Shows the credential list for all servers or for one, with search, filters, copy buttons and a
 * detail panel under the selected row. Each frame the toolbar edits the shared ListSearches, the
 * rows are collected from the App state with those values, and the rows are drawn. Clicks inside
 * the rows only fill a CredentialAction, which travels by reference through the drawing functions
 * and is handed to carry_out at the end. The toolbar must therefore run before the rows are
 * collected, and carry_out after the last row.
 */
#include "vault/credentials_page.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/anchored_menu.hpp"
#include "look/dialog_parts.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/credential_form.hpp"
#include "model/credential_rows.hpp"
#include "model/json_helpers.hpp"
#include "look/access_record.hpp"
#include "vault/copy_button.hpp"
#include "vault/vault_widgets.hpp"

namespace trelvik {

namespace {

// What a click in the list asks for; carried out after the last row, so that no
// row changes the App while the list is drawn.
struct CredentialAction {
    // The default None lets carry_out run every frame with rows and do nothing when no button was
    // clicked.
    enum Kind { None, Reveal, CopySecret, CopyAccount, Edit, Delete, OpenServer } kind = None;
    // The record the click belongs to, held as a member so that carry_out needs no access to the
    // row loop.
    trelvik::Json record;
};

// Measures the room both copy buttons need, so that the table layout can reserve it before any row
// is drawn. Each label adds item spacing, its rounded-up text width, two frame paddings and 16:
// with spacing 8, padding 4 and a 40.2 wide text that is 8 + 41 + 8 + 16 = 73. The labels must
// match those in copy_actions.
float copy_buttons_width() {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 0;
    ImFont* font = text_style_font(TextStyle::Button);
    for (const char* label : {"Konto", "Geheimnis"}) {
        const float text = std::ceil(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, label).x);
        width += style.ItemSpacing.x + text + 2 * style.FramePadding.x + 16;
    }
    return width;
}

// Derives which buttons are usable from the record, the write permission and whether a reveal
// request is still pending. Showing and copying a secret both send that request, so either one
// counts as pending.
CredentialControls controls_of(PageContext app, const trelvik::Json& record) {
    return credential_controls(record, app.can_write(), app.waiting_for("reveal-credential"));
}

// Draws both copy buttons on one line and notes a click in the action. The caller must have pushed
// an ID scope for the row, since two records may carry the same name.
void copy_actions(PageContext app, const trelvik::Json& record, CredentialAction& action) {
    const CredentialControls controls = controls_of(app, record);
    const std::string name = json_string(record, "name");
    if (copy_button("Konto", name, controls.copy_account)) action = {CredentialAction::CopyAccount, record};
    ImGui::SameLine();
    if (copy_button("Geheimnis", name, controls.copy_secret)) action = {CredentialAction::CopySecret, record};
}

// Submenu that writes the chosen kind straight into the filter; the empty value stands for all
// kinds. The label is built before the entries are drawn, so it shows a new choice from the next
// frame on. EndMenu may follow only a BeginMenu that returned true, hence the early return.
void kind_menu(std::string& kind_filter) {
    const std::string label = "Zugangsart · " + std::string(credential_kind_filter_label(kind_filter));
    const bool open = ImGui::BeginMenu((label + "##kind-filter").c_str());
    record_item("kind-filter", "menuitem", label);
    if (!open) return;
    static constexpr std::pair<const char*, const char*> kinds[] = {
        {"", "Alle Arten"}, {"password", "Passwörter"}, {"token", "Tokens"}, {"api-key", "API-Schlüssel"}};
    for (const auto& [value, text] : kinds) {
        if (ImGui::Selectable(text, kind_filter == value)) kind_filter = value;
        record_item(std::string("kind-") + value, "menuitem", text, kind_filter == value);
    }
    ImGui::EndMenu();
}

// Submenu for the server filter: two fixed entries, then the servers in a scroll area of their
// own. The filter holds a server id, kUnassignedFilter, or nothing for all servers.
void server_menu(const trelvik::Json& state, std::string& server_filter) {
    const std::string label = "Server · " + credential_server_filter_label(state, server_filter);
    const bool open = ImGui::BeginMenu((label + "##server-filter").c_str());
    record_item("server-filter", "menuitem", label);
    if (!open) return;
    bool chosen = false;
    // Draws one entry under its index as ID, so servers with equal names stay distinct. The fixed
    // entries use -1 and -2, which cannot meet a server's index from 0 upwards. A click is only
    // remembered here, because the popup has to be closed outside the scroll area.
    const auto entry = [&](const std::string& value, const std::string& text, int index) {
        ImGui::PushID(index);
        if (ImGui::Selectable(text.c_str(), server_filter == value)) {
            server_filter = value;
            chosen = true;
        }
        record_item("server-" + std::to_string(index), "menuitem", text, server_filter == value);
        ImGui::PopID();
    };
    entry("", "Alle Server", -1);
    entry(std::string(kUnassignedFilter), "Ohne Serverzuordnung", -2);
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    const int count = servers.is_array() ? static_cast<int>(servers.size()) : 0;
    if (count > 0) {
        // Every server of the store can be listed: only the visible entries are laid out.
        const float row = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        // Grows with the list up to 280, then scrolls: at a row height of 30, 5 servers take 150
        // and 20 servers take 280.
        const float height = std::min(280.0f, row * static_cast<float>(count));
        if (ImGui::BeginChild("server-entries", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 220.0f), height))) {
            ImGuiListClipper clipper;
            // The clipper computes the visible range from this one height, so every entry has to
            // be exactly one row high.
            clipper.Begin(count, row);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const trelvik::Json& server = servers[static_cast<std::size_t>(i)];
                    entry(json_string(server, "id"), json_string(server, "name"), i);
                }
            }
        }
        // EndChild is due even when BeginChild returned false, unlike EndMenu.
        ImGui::EndChild();
    }
    // Entries inside the scroll area do not close menus by themselves.
    if (chosen) ImGui::CloseCurrentPopup();
    ImGui::EndMenu();
}

// Fills the popup opened by the toolbar. The server submenu appears only on the page for all
// servers, since a server's tab is already bound to one.
void filter_menu(PageContext app, bool all_servers) {
    ListSearches& lists = app.views().list_searches;
    kind_menu(lists.credential_kind_filter);
    if (all_servers) server_menu(app.state(), lists.credential_server_filter);
    // Evaluated after the submenus, so a choice made this frame already counts. A search text
    // alone is also enough to offer the reset, although it is not part of the filter count.
    const bool any =
        active_credential_filter_count(lists.credential_kind_filter, lists.credential_server_filter, all_servers) > 0 ||
        !lists.credential_search.empty();
    if (!any) return;
    ImGui::Separator();
    if (ImGui::Selectable("Filter zurücksetzen")) {
        lists.credential_search.clear();
        lists.credential_kind_filter.clear();
        // A reset made in a server's tab leaves the server filter alone, as that filter is not
        // offered there and belongs to the other page.
        if (all_servers) lists.credential_server_filter.clear();
    }
    record_item("reset-filters", "menuitem", "Filter zurücksetzen");
}

// Draws the search field and the filter button, whose label carries the number of active filters.
// The popup is begun every frame, not only on the click, because an open ImGui popup has to be
// submitted again each frame.
void toolbar(PageContext app, bool all_servers) {
    ListSearches& lists = app.views().list_searches;
    // Leaves 112 for the filter button within fixed limits: 500 available gives 388, 200 gives 120
    // and 700 gives 440.
    const float width = std::clamp(ImGui::GetContentRegionAvail().x - 112, 120.0f, 440.0f);
    search_field("##credential-search", "Zugänge suchen …", lists.credential_search, width,
                 "Bezeichnung, Konto, Server oder Repository suchen");
    ImGui::SameLine();
    const std::string label = credential_filter_button_label(
        active_credential_filter_count(lists.credential_kind_filter, lists.credential_server_filter, all_servers));
    const bool filter_clicked = themed_button((label + "##credential-filter").c_str());
    record_item("credential-filter", "button", label);
    if (begin_anchored_menu("credential-filter-menu", filter_clicked)) {
        filter_menu(app, all_servers);
        ImGui::EndPopup();
    }
}

// Puts kind, account, server and repository on one line, leaving out an empty account and a
// missing repository. Only the server is a link; a record without one gets a muted note instead.
void detail_summary(const CredentialRow& row, CredentialAction& action) {
    const trelvik::Json& record = row.record;
    const std::string kind(credential_kind_label(json_member_or_null(record, "kind")));
    ImGui::TextUnformatted(kind.c_str());
    record_item("credential-kind", "text", kind);
    const std::string account = json_string(record, "username");
    if (!account.empty()) {
        ImGui::SameLine();
        ImGui::PushFont(text_style_font(TextStyle::Monospace));
        ImGui::TextUnformatted(account.c_str());
        ImGui::PopFont();
        record_item("credential-account", "text", account);
    }
    ImGui::SameLine();
    if (row.server_name) {
        // The part after "##" belongs to the ImGui ID and is not displayed.
        if (link_text(*row.server_name + "##credential-server")) action = {CredentialAction::OpenServer, record};
    } else {
        muted_label("Ohne Serverzuordnung");
    }
    if (row.repository_name) {
        ImGui::SameLine();
        const std::string git = "Git: " + *row.repository_name;
        ImGui::TextUnformatted(git.c_str());
        record_item("credential-repository", "text", git);
    }
}

// Draws the buttons for showing, editing and deleting, each enabled by its own flag. The themed
// button needs the disabled block around it, whereas quiet_button takes the flag as an argument.
void detail_actions(PageContext app, const trelvik::Json& record, CredentialAction& action) {
    const CredentialControls controls = controls_of(app, record);
    ImGui::BeginDisabled(!controls.reveal);
    if (themed_button("Geheimnis anzeigen")) action = {CredentialAction::Reveal, record};
    record_item("reveal", "button", "Geheimnis anzeigen");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (quiet_button("Bearbeiten", controls.edit)) action = {CredentialAction::Edit, record};
    ImGui::SameLine();
    if (quiet_button("Löschen", controls.remove)) action = {CredentialAction::Delete, record};
}

void detail_panel(PageContext app, const CredentialRow& row, CredentialAction& action) {
    FramedBox box;
    detail_summary(row, action);
    const std::string url = json_string(row.record, "url");
    if (!url.empty()) text_label(url);
    detail_actions(app, row.record, action);
}

// Draws the table, in columns when the layout is wide and otherwise with the copy buttons on a
// line below the row. Heading and rows use the same column widths, so both must follow the one
// layout computed here.
void credential_rows(PageContext app, const std::vector<CredentialRow>& rows, CredentialAction& action) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float copy_width = copy_buttons_width();
    const CredentialTableLayout layout =
        credential_table_layout(ImGui::GetContentRegionAvail().x, copy_width, style.ItemSpacing.x);
    if (layout.wide) {
        fixed_width_label(layout.name_width, "Bezeichnung");
        ImGui::SameLine();
        fixed_width_label(layout.account_width, "Konto");
        ImGui::SameLine();
        ImGui::TextUnformatted("Kopieren");
    }
    std::string& selection = app.views().list_searches.selected_credential;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CredentialRow& row = rows[i];
        const trelvik::Json& record = row.record;
        // The fourth row, for instance, gets the scope "vault-credential/#3" if its id is not
        // text, which keeps its widgets apart from those of similar records.
        const trelvik::Json& id = json_member_or_null(record, "id");
        // A record without a text id is scoped by its place in the list as well.
        const std::string scope =
            "vault-credential/" + (id.is_string() ? id.get<std::string>() : "#" + std::to_string(i));
        ImGui::PushID(scope.c_str());
        ImGui::Separator();
        const std::string name = json_string(record, "name");
        // May change the selection on a click, so the check further down opens or closes the panel
        // in the same frame.
        vault_list_row(name, credential_row_detail(record), json_str_or_empty(record, "id"), layout.name_width,
                       selection);
        if (layout.wide) {
            ImGui::SameLine();
            // The account is text on the row's text line; the copy buttons go back
            // up to the row's top edge, level with the row itself.
            const float line_top = ImGui::GetCursorPosY();
            const std::string account = json_string(record, "username");
            ImGui::SetCursorPosY(line_top + style.FramePadding.y);
            fixed_width_label(layout.account_width, account.empty() ? "–" : account);
            ImGui::SameLine();
            ImGui::SetCursorPosY(line_top);
            copy_actions(app, record, action);
        } else {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("Kopieren");
            ImGui::SameLine();
            copy_actions(app, record, action);
        }
        // The first test matters for records without a text id: their id reads as empty and would
        // otherwise equal an empty selection, opening the panel although nothing is selected.
        if (!selection.empty() && selection == json_str_or_empty(record, "id")) detail_panel(app, row, action);
        ImGui::PopID();
    }
}

// Runs the one action noted during drawing. Editing and deleting go through a form, while showing
// and copying a secret go through a request.
void carry_out(PageContext app, const CredentialAction& action) {
    const trelvik::Json& record = action.record;
    switch (action.kind) {
        case CredentialAction::None: break;
        case CredentialAction::Reveal:
            // Must come before the request: showing and copying send the same one and differ only
            // in this flag, false to show and true to copy.
            app.reveal_next(false);
            app.request("reveal-credential", {{"id", json_member_or_null(record, "id")}});
            break;
        case CredentialAction::CopySecret:
            app.reveal_next(true);
            app.request("reveal-credential", {{"id", json_member_or_null(record, "id")}});
            break;
        case CredentialAction::CopyAccount: app.copy_to_clipboard(json_string(record, "username"), false); break;
        case CredentialAction::Edit: app.open_credential_form(record); break;
        case CredentialAction::Delete: app.dialogs().open_form(credential_delete_form(record)); break;
        case CredentialAction::OpenServer:
            app.nav().open_for_server(json_string(record, "serverId"), Page::Credentials);
            break;
    }
}

}  // namespace

// Draws the page from top to bottom and applies the noted action last. An empty scope means all
// servers, which also decides whether the server filter is offered.
void credentials_page(PageContext app, std::string_view scope) {
    const bool all_servers = scope.empty();
    // The new form starts with the scope as its server id, so adding from a server's tab
    // preselects that server, and with the kind "password".
    if (vault_page_header("Passwortmanager", "Zugang hinzufügen", app.can_write()))
        app.open_credential_form({{"serverId", std::string(scope)}, {"kind", "password"}});
    ImGui::Dummy(ImVec2(0, 4));
    toolbar(app, all_servers);

    ListSearches& lists = app.views().list_searches;
    const std::vector<CredentialRow> rows = collect_credential_rows(
        app.state(), {scope, lists.credential_search, lists.credential_kind_filter, lists.credential_server_filter});
    // A selection hidden by a search or filter is dropped, so its panel does not reopen when the
    // row comes back. Records without a text id never count as selected.
    const bool selection_listed = std::any_of(rows.begin(), rows.end(), [&](const CredentialRow& row) {
        const trelvik::Json& id = json_member_or_null(row.record, "id");
        return id.is_string() && id.get_ref<const std::string&>() == lists.selected_credential;
    });
    if (!selection_listed) lists.selected_credential.clear();

    // The message depends on the search and filters, so that an empty vault and a search without a
    // match can read differently.
    if (rows.empty()) {
        text_label(credential_empty_message(lists.credential_search, lists.credential_kind_filter,
                                            lists.credential_server_filter, all_servers));
        return;
    }
    CredentialAction action;
    credential_rows(app, rows, action);
    carry_out(app, action);
}

}  // namespace trelvik
