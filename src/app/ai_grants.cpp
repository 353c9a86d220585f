/*
 * Turns status and state JSON into display rows, and user actions into dialogs or a backend
 * request. Grants come from the status under "broker", log entries from the state under "audit";
 * both pass the same filter, where a null server lets every record through. Data that is not an
 * array gives an empty list, not an error.
 */
#include "app/ai_grants.hpp"

#include <optional>

#include "app/app.hpp"
#include "app/file_choice.hpp"
#include "model/grant_forms.hpp"
#include "model/grant_scopes.hpp"
#include "model/json_helpers.hpp"
#include "model/remaining_validity.hpp"

namespace trelvik {

namespace {

// On a server tab a record belongs to the server when its "serverId" equals the
// server's "id"; a record without one (the inventory management) never does.
bool shown_for(const trelvik::Json& record, const trelvik::Json& server) {
    if (server.is_null()) return true;
    const trelvik::Json* server_id = json_member(record, "serverId");
    return server_id && json_equal(*server_id, json_member_or_null(server, "id"));
}

}  // namespace

std::vector<GrantRow> grant_rows(const App& app, const trelvik::Json& server) {
    std::vector<GrantRow> rows;
    const trelvik::Json& grants = json_member_or_null(json_member_or_null(app.status, "broker"), "grants");
    if (!grants.is_array()) return rows;
    // Read once, so that all rows count their remaining time from the same instant.
    const std::int64_t now = app.services.clock->unix_seconds();
    for (std::size_t i = 0; i < grants.size(); ++i) {
        const trelvik::Json& grant = grants[i];
        if (!shown_for(grant, server)) continue;
        GrantRow row;
        row.id = json_member_or_null(grant, "id");
        // The index is the grant's place in the unfiltered list: if the third grant has no string
        // id, its key is "#2", even when it is the first row shown.
        row.key = row.id.is_string() ? row.id.get<std::string>() : "#" + std::to_string(i);
        row.client = json_string(grant, "label");
        row.detail = app.target_label(grant) + " · noch " + remaining_validity_text(grant, now);
        row.scopes = scope_list_text(json_member_or_null(grant, "scopes"));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<AuditRow> audit_rows(const App& app, const trelvik::Json& server) {
    std::vector<AuditRow> rows;
    const trelvik::Json& audit = json_member_or_null(app.state(), "audit");
    if (!audit.is_array()) return rows;
    for (const auto& entry : audit) {
        // Counts rows kept, not entries read, so on a server tab the scan goes on past other
        // servers' entries until 50 match or the log ends.
        if (rows.size() == kAuditRowsShown) break;
        if (!shown_for(entry, server)) continue;
        rows.push_back({json_string(entry, "at"), json_string(entry, "client") + " · " + app.target_label(entry) +
                                                      "  " + json_string(entry, "action") + "  " +
                                                      json_string(entry, "result")});
    }
    return rows;
}

// The server is the one selected at the moment of the call.
void open_server_grant_form(App& app) { app.dialogs.open_form(server_grant_form(app.nav.selected_server_id())); }

void open_catalog_grant_form(App& app) { app.dialogs.open_form(catalog_grant_form()); }

void export_audit_log(App& app, const trelvik::Json& server) {
    FileDialogRequest request;
    request.title = "Protokoll exportieren";
    request.save = true;
    request.default_name = "zugriffsprotokoll.json";
    const std::optional<std::string> path = choose_file_path(app, request);
    if (!path) return;
    // Only the chosen path and the id are sent; nothing is written to the file here.
    app.request("export-audit", {{"path", *path}, {"id", json_string(server, "id")}});
}

}  // namespace trelvik
