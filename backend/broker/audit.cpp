#include "backend/broker/audit.hpp"

#include <ctime>

#include "backend/service/method_context.hpp"

namespace trelvik::backend {

std::string local_time_text(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

void record_access(MethodContext& ctx, const AuditEvent& event) {
    Json entry = {{"at", to_text(local_time_text(event.at))},
                  {"client", to_text(event.client)},
                  {"grant", to_text(event.grant)},
                  {"action", to_text(event.action)},
                  {"result", to_text(event.result)}};
    if (event.server_id) entry["serverId"] = to_text(*event.server_id);
    Json& audit = ctx.change_section("audit");
    if (!audit.is_array()) audit = Json::array();
    audit.insert(audit.begin(), std::move(entry));
    if (audit.size() > kMaxAuditEntries) audit.erase(audit.begin() + kMaxAuditEntries, audit.end());
}

Json audit_for_export(const Json& doc, std::string_view server_id) {
    const Json* audit = member(doc, "audit");
    Json out = Json::array();
    if (audit == nullptr || !audit->is_array()) return out;
    for (const auto& entry : *audit)
        if (server_id.empty() || text_member(entry, "serverId") == server_id) out.push_back(entry);
    return out;
}

}  // namespace trelvik::backend
