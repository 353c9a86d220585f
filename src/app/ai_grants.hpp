// What the AI grants pages show and do, apart from drawing: the grant and
// access-log rows of one server (or of everything), the two grant forms and the
// export of the access log. The pages keep nothing between frames; the rows are
// read anew from the latest status and state every frame, so remaining times
// count down and revoked grants leave with the next status.
#pragma once

#include <string>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

struct App;

struct GrantRow {
    trelvik::Json id;  // handed back unchanged with "mcp-test" and "revoke"
    std::string key;   // widget key: the id text, else "#" and the row's index
    std::string client;
    std::string detail;  // "{target} · noch {M:SS} min"
    std::string scopes;  // scope labels joined with ", "
};

struct AuditRow {
    std::string at;
    std::string text;  // "{client} · {target}  {action}  {result}"
};

// At most this many access log entries are shown.
inline constexpr std::size_t kAuditRowsShown = 50;

// `server`: the server tab's record (its grants only), or null for every grant.
std::vector<GrantRow> grant_rows(const App& app, const trelvik::Json& server);
// The first kAuditRowsShown entries of the state's "audit", as stored; on a
// server tab counted among that server's entries only.
std::vector<AuditRow> audit_rows(const App& app, const trelvik::Json& server);

// The grant form for the selected server, replacing an open form.
void open_server_grant_form(App& app);
// The inventory grant form, replacing an open form. Also opened from the
// security settings.
void open_catalog_grant_form(App& app);

// Asks for a file to save the access log to and sends "export-audit" (the
// whole log, or the server's part). Cancelling sends nothing; a chosen name
// that is not UTF-8 is refused on the error line.
void export_audit_log(App& app, const trelvik::Json& server);

}  // namespace trelvik
