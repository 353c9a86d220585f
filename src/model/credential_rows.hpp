// The password manager's list: which credentials a page shows (scope, kind and
// server filters, search), in which order, and the texts the page derives from
// them. Rebuilt from the state every frame; nothing here is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

// The server filter value that keeps credentials without an existing server.
inline constexpr std::string_view kUnassignedFilter = "unassigned";

struct CredentialRow {
    std::optional<std::string> server_name;      // absent: its serverId names no server
    std::optional<std::string> repository_name;  // present only when server and repository were found
    trelvik::Json record;                        // a copy of the credential
};

struct CredentialFilters {
    std::string_view scope;  // a server id on a server's tab, empty on "Alle Zugänge"
    std::string_view search;
    std::string_view kind;    // empty, "password", "token" or "api-key"
    std::string_view server;  // empty, "unassigned" or a server id; only without a scope
};

// The credentials the page shows, sorted by name (natural order, stable).
std::vector<CredentialRow> collect_credential_rows(const trelvik::Json& state, const CredentialFilters& filters);

// "Passwort", "Token", "API-Schlüssel"; anything else reads "Passwort".
std::string_view credential_kind_label(const trelvik::Json& kind);
// "Alle Arten" for the empty filter, else the plural label of the kind filter
// ("Passwörter", "Tokens", "API-Schlüssel"); an unknown value reads "Alle Arten".
std::string_view credential_kind_filter_label(std::string_view kind_filter);

// "Alle Server", "Ohne Serverzuordnung", the named server's name, or "Fehlender
// Server" when no server has that id or its name is not a text.
std::string credential_server_filter_label(const trelvik::Json& state, std::string_view server_filter);

// The "Filter" button: the number of active filters (the server filter counts only
// on "Alle Zugänge"), shown as "Filter ({})" when above 0.
int active_credential_filter_count(std::string_view kind_filter, std::string_view server_filter, bool all_servers);
std::string credential_filter_button_label(int active);

// The label shown when no row is left.
std::string_view credential_empty_message(std::string_view search, std::string_view kind_filter,
                                          std::string_view server_filter, bool all_servers);

// "{kind label}, {username}": the row's detail, also when the account is empty.
std::string credential_row_detail(const trelvik::Json& record);

// Which controls of a credential take clicks. Reading a secret is no write, so
// the copy and reveal controls stay usable in a read-only store; at most one
// reveal is outstanding.
struct CredentialControls {
    bool copy_account = false;  // "Konto": needs an account name
    bool copy_secret = false;   // "Geheimnis"
    bool reveal = false;        // "Geheimnis anzeigen"
    bool edit = false;          // "Bearbeiten"
    bool remove = false;        // "Löschen"
};
CredentialControls credential_controls(const trelvik::Json& record, bool can_write, bool reveal_in_flight);

// The columns of the credential table for an available width: `copy_width` is the
// room of the two copy buttons.
struct CredentialTableLayout {
    bool wide = false;
    float account_width = 0;
    float name_width = 0;
};
CredentialTableLayout credential_table_layout(float available, float copy_width, float item_spacing);

}  // namespace trelvik
