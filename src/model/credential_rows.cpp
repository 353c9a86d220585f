/*
 * Turns the credentials of the state into filtered, sorted rows and derives the texts, button
 * states and column widths around them. Rows are built in one pass: cheap filters on the record
 * come first, then the server and repository names are looked up, and only then does the search
 * run, because it also matches those names. The remaining functions are independent and work from
 * their arguments alone.
 */
#include "model/credential_rows.hpp"

#include <algorithm>
#include <unordered_map>

#include "model/json_helpers.hpp"
#include "model/natural_order.hpp"
#include "model/search.hpp"
#include "model/unicode_text.hpp"

namespace trelvik {

namespace {

bool string_equals(const trelvik::Json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

std::string join_search_text(const trelvik::Json& record, const std::optional<std::string>& server,
                             const std::optional<std::string>& repository) {
    std::string text;
    // The spaces keep the end of one part from running into the start of the next, so a search
    // word does not match across two fields by accident.
    for (std::string_view part :
         {json_str_or_empty(record, "name"), json_str_or_empty(record, "username"), json_str_or_empty(record, "url")}) {
        text += part;
        text += ' ';
    }
    text += server.value_or("");
    text += ' ';
    text += repository.value_or("");
    return normalize_search_text(text);
}

}  // namespace

// The map holds views and pointers into `state`, which is valid only because the map ends with
// this call; the returned rows own their data. A missing or non-array credential list gives no
// rows.
std::vector<CredentialRow> collect_credential_rows(const trelvik::Json& state, const CredentialFilters& filters) {
    // A later server with the same id replaces an earlier one.
    std::unordered_map<std::string_view, const trelvik::Json*> servers;
    const trelvik::Json& server_list = json_member_or_null(state, "servers");
    if (server_list.is_array()) {
        for (const trelvik::Json& server : server_list) {
            const trelvik::Json& id = json_member_or_null(server, "id");
            if (id.is_string()) servers[id.get_ref<const std::string&>()] = &server;
        }
    }
    const std::vector<std::string> tokens = search_tokens(filters.search);
    std::vector<CredentialRow> rows;
    const trelvik::Json& credentials = json_member_or_null(state, "credentials");
    if (!credentials.is_array()) return rows;
    for (const trelvik::Json& credential : credentials) {
        const std::string_view server_id = json_str_or_empty(credential, "serverId");
        // With a scope set, this exact match on serverId decides alone, and the server filter
        // further down is ignored.
        if (!filters.scope.empty() && server_id != filters.scope) continue;
        if (!filters.kind.empty() && !string_equals(json_member_or_null(credential, "kind"), filters.kind)) continue;
        const auto found = servers.find(server_id);
        const trelvik::Json* server = found == servers.end() ? nullptr : found->second;
        if (filters.scope.empty() && !filters.server.empty()) {
            // "Unassigned" depends on the lookup, not on an empty serverId: a credential pointing
            // to "s9" counts as unassigned when no server "s9" exists. Any other filter value is
            // compared with the raw id.
            if (filters.server == kUnassignedFilter ? server != nullptr : server_id != filters.server) continue;
        }
        CredentialRow row;
        if (server) {
            row.server_name = json_string(*server, "name");
            const trelvik::Json& wanted = json_member_or_null(credential, "repositoryId");
            const trelvik::Json& repositories = json_member_or_null(*server, "repositories");
            if (repositories.is_array()) {
                for (const trelvik::Json& repository : repositories) {
                    // Repositories are searched only within the credential's own server, and the
                    // first match wins; without a match the name stays absent.
                    if (json_equal(json_member_or_null(repository, "id"), wanted)) {
                        row.repository_name = json_string(repository, "name");
                        break;
                    }
                }
            }
        }
        if (!tokens.empty()) {
            const std::string text = join_search_text(credential, row.server_name, row.repository_name);
            // Every word must occur, but each may be in a different field: "git prod" finds a
            // credential with username "git" on a server named "prod". An empty search skips this
            // step and keeps the row.
            const bool all = std::all_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
                return text.find(token) != std::string::npos;
            });
            if (!all) continue;
        }
        // The record is copied only after all filters have passed, so rejected credentials cost no
        // copy.
        row.record = credential;
        rows.push_back(std::move(row));
    }
    // Stable, so credentials whose names compare as equal keep the order they have in the state.
    std::stable_sort(rows.begin(), rows.end(), [](const CredentialRow& a, const CredentialRow& b) {
        return natural_less(json_str_or_empty(a.record, "name"), json_str_or_empty(b.record, "name"));
    });
    return rows;
}

std::string_view credential_kind_label(const trelvik::Json& kind) {
    if (string_equals(kind, "token")) return "Token";
    if (string_equals(kind, "api-key")) return "API-Schlüssel";
    return "Passwort";
}

std::string_view credential_kind_filter_label(std::string_view kind_filter) {
    if (kind_filter == "password") return "Passwörter";
    if (kind_filter == "token") return "Tokens";
    if (kind_filter == "api-key") return "API-Schlüssel";
    return "Alle Arten";
}

std::string credential_server_filter_label(const trelvik::Json& state, std::string_view server_filter) {
    if (server_filter.empty()) return "Alle Server";
    if (server_filter == kUnassignedFilter) return "Ohne Serverzuordnung";
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (servers.is_array()) {
        for (const trelvik::Json& server : servers) {
            if (!string_equals(json_member_or_null(server, "id"), server_filter)) continue;
            const trelvik::Json& name = json_member_or_null(server, "name");
            if (name.is_string()) return name.get<std::string>();
            break;
        }
    }
    return "Fehlender Server";
}

// With a kind and a server filter set, this gives 2 while all servers are shown and 1 on a single
// server's tab, where the server filter has no effect.
int active_credential_filter_count(std::string_view kind_filter, std::string_view server_filter, bool all_servers) {
    return (kind_filter.empty() ? 0 : 1) + (all_servers && !server_filter.empty() ? 1 : 0);
}

std::string credential_filter_button_label(int active) {
    return active > 0 ? "Filter (" + std::to_string(active) + ")" : std::string("Filter");
}

std::string_view credential_empty_message(std::string_view search, std::string_view kind_filter,
                                          std::string_view server_filter, bool all_servers) {
    constexpr std::string_view no_match = "Kein Zugang entspricht der Suche und den gewählten Filtern.";
    // A search of nothing but whitespace counts as no search, so an empty list is then not blamed
    // on it.
    if (!trim_unicode_whitespace(search).empty() || !kind_filter.empty()) return no_match;
    if (all_servers) return server_filter.empty() ? "Der Passwortmanager ist leer." : no_match;
    return "Für diesen Server sind noch keine Zugänge hinterlegt.";
}

std::string credential_row_detail(const trelvik::Json& record) {
    std::string detail(credential_kind_label(json_member_or_null(record, "kind")));
    detail += ", ";
    detail += json_str_or_empty(record, "username");
    return detail;
}

CredentialControls credential_controls(const trelvik::Json& record, bool can_write, bool reveal_in_flight) {
    CredentialControls controls;
    // Copying the account needs no reveal, so it stays usable while one is in flight.
    controls.copy_account = !json_str_or_empty(record, "username").empty();
    controls.copy_secret = !reveal_in_flight;
    controls.reveal = !reveal_in_flight;
    controls.edit = can_write;
    controls.remove = can_write;
    return controls;
}

CredentialTableLayout credential_table_layout(float available, float copy_width, float item_spacing) {
    CredentialTableLayout layout;
    // Example with available 1000, copy_width 200 and item_spacing 8: 1000 is at least 590, so the
    // layout is wide, the account column gets 190 and the name column 1000 - 190 - 200 - 24 = 586.
    // With 500 it is narrow and the name takes the full 500. The account column stops growing at
    // 230.
    layout.wide = available >= copy_width + 390;
    layout.account_width = std::min(0.19f * available, 230.0f);
    layout.name_width = layout.wide ? available - layout.account_width - copy_width - 3 * item_spacing : available;
    return layout;
}

}  // namespace trelvik
