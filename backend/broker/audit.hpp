#pragma once
// The access log of the AI broker, kept in the store's "audit" list oldest first, each
// entry numbered by its "id", so that a new entry is one record added to the journal
// (and the oldest one dropped), whatever the length of the log. The state the
// application reads lists it newest first, as the AI grants page shows it. Each entry:
// "id", "at" (local time), "client", "action", "result", "grant" and "serverId" when
// a server is concerned. A log of the earlier form (newest first, no ids) is turned
// around once, with the next entry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend {

class MethodContext;

// The oldest entries go beyond this many, so that the log cannot grow the store without bound.
inline constexpr std::size_t kMaxAuditEntries = 5000;

struct AuditEvent {
    std::int64_t at = 0;  // Unix seconds
    std::string client;
    std::string grant;
    std::string action;
    std::string result;
    std::optional<std::string> server_id;
};

void record_access(MethodContext& ctx, const AuditEvent& event);
// Local time as "YYYY-MM-DD HH:MM:SS".
std::string local_time_text(std::int64_t unix_seconds);
// The entries to export: all, or those of one server when server_id is not empty.
Json audit_for_export(const Json& doc, std::string_view server_id);

}  // namespace trelvik::backend
