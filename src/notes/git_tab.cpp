/*
 * Draws the repository list of one server from its JSON record and turns clicks into forms, a
 * clipboard copy or a page change. git_tab first syncs the shared documentation view with the
 * server, then filters the "repositories" array by that view's search text and passes what is kept
 * to repository_row, which ends with the row of edit buttons. The record itself is not changed
 * here: the editing buttons open forms filled from it. Without write access those buttons stay
 * visible but disabled, while search, copy and the credentials link keep working.
 */
#include "notes/git_tab.hpp"

#include <string>

#include <imgui.h>

#include "app/page_context.hpp"
#include "look/dialog_parts.hpp"
#include "look/widgets.hpp"
#include "model/documentation_forms.hpp"
#include "model/json_helpers.hpp"
#include "model/repositories.hpp"
#include "notes/documentation_tab.hpp"
#include "notes/page_parts.hpp"

namespace trelvik {

namespace {

// An empty value draws nothing, not even its label, so optional fields leave no gap in the row.
void detail_row(std::string_view label, std::string_view value) {
    if (value.empty()) return;
    WrappingRow row;
    row.next(WrappingRow::text_width(label));
    weak_label(label);
    row.next(WrappingRow::text_width(value));
    monospace_label(value);
}

void repository_assignments(PageContext app, const trelvik::Json& server, const trelvik::Json& repository,
                            bool writable) {
    ImGui::BeginDisabled(!writable);
    WrappingRow row;
    row.next(WrappingRow::button_width("Bearbeiten"));
    if (page_button("edit-repository", "Bearbeiten"))
        app.dialogs().open_form(repository_form(repository, app.state(), app.nav().selected_server_id()));
    row.next(WrappingRow::button_width("Zugang hinzufügen"));
    if (page_button("add-repository-credential", "Zugang hinzufügen"))
        app.open_credential_form({{"kind", "token"},
                                  {"repositoryId", json_member_or_null(repository, "id")},
                                  {"serverId", json_member_or_null(server, "id")}});
    row.next(WrappingRow::button_width("Zuordnung entfernen"));
    if (page_button("remove-repository", "Zuordnung entfernen"))
        app.dialogs().open_form(repository_removal_form(server, repository));
    ImGui::EndDisabled();
}

void repository_row(PageContext app, const trelvik::Json& server, const trelvik::Json& repository, bool writable) {
    ImGui::Separator();
    strong_label(json_str_or_empty(repository, "name"));
    // The remote shares a wrapping row with its copy button, so a long address pushes the button
    // to the next line.
    if (const std::string_view remote = json_str_or_empty(repository, "remote"); !remote.empty()) {
        WrappingRow row;
        row.next(WrappingRow::text_width(remote));
        monospace_label(remote);
        row.next(WrappingRow::button_width("Remote kopieren"));
        if (small_button("copy-remote", "Remote kopieren")) app.copy_to_clipboard(std::string(remote), false);
    }
    detail_row("Checkout", json_str_or_empty(repository, "path"));
    detail_row("Branch", json_str_or_empty(repository, "branch"));
    detail_row("Git-Konto", json_str_or_empty(repository, "account"));
    if (const trelvik::Json* key = repository_key(app.state(), repository))
        strong_label("SSH-Schlüssel: " + json_string(*key, "name"));
    if (const std::string_view notes = json_str_or_empty(repository, "notes"); !notes.empty()) text_label(notes);
    repository_assignments(app, server, repository, writable);
}

}  // namespace

void git_tab(PageContext app, const trelvik::Json& server) {
    DocumentationView& view = app.views().documentation;
    // Runs before the search text is read below, so that the filter works on a view already synced
    // to this server.
    view.sync_server(server);
    const bool writable = app.can_write();

    WrappingRow header;
    header.next(WrappingRow::text_width("Git-Repositories"));
    page_heading("Git-Repositories");
    header.next(WrappingRow::button_width("Repository zuordnen"));
    ImGui::BeginDisabled(!writable);
    if (page_button("add-repository", "Repository zuordnen"))
        app.dialogs().open_form(repository_form(new_repository_values(), app.state(), app.nav().selected_server_id()));
    ImGui::EndDisabled();

    const trelvik::Json& repositories = json_member_or_null(server, "repositories");
    // A missing or non-array member counts as no repositories, and the search field is then left
    // out too.
    if (!repositories.is_array() || repositories.empty()) {
        text_label("Diesem Server sind noch keine Git-Repositories zugeordnet.");
    } else {
        documentation_search_field("repository-search", "Name, Remote, Pfad, Branch, Konto oder Notizen suchen",
                                   view.repository_search);
        // With an empty query the button is not drawn at all. A click clears the query before the
        // filtering below, so the full list is back in the same frame.
        if (!view.repository_search.empty() && small_button("reset-repository-search", "Suche zurücksetzen"))
            view.repository_search.clear();
        const std::vector<const trelvik::Json*> kept = filtered_repositories(repositories, view.repository_search);
        if (kept.empty()) text_label("Keine Repositories für diese Suche gefunden.");
        // Puts the rows under the server's id, so that widgets of equally named records on two
        // servers keep separate ids.
        ImGui::PushID(json_string(server, "id").c_str());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // The position is that in the filtered list. A record without a text id that stands at
            // 3 unfiltered and at 0 after a search therefore changes its widget id.
            RecordScope scope(*kept[i], i);
            repository_row(app, server, *kept[i], writable);
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    if (link_button("open-server-credentials", "Zugänge dieses Servers öffnen")) {
        // Both filters are emptied before the page change, so that the credentials page does not
        // open with a search or kind left from an earlier visit.
        app.views().list_searches.credential_search.clear();
        app.views().list_searches.credential_kind_filter.clear();
        app.nav().open(Page::Credentials);
    }
}

}  // namespace trelvik
