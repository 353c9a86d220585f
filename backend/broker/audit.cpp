#include "backend/broker/audit.hpp"

#include <ctime>

#include "backend/service/method_context.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {

std::string local_time_text(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

namespace {

// Entries are numbered in the order they were added; the number is their key in the journal.
std::int64_t next_number(const Json& audit) {
    if (audit.empty()) return 1;
    return integer_member(audit.back(), "id").value_or(0) + 1;
}

}  // namespace

void record_access(MethodContext& ctx, const AuditEvent& event) {
    Json entry = {{"at", to_text(local_time_text(event.at))},
                  {"client", to_text(event.client)},
                  {"grant", to_text(event.grant)},
                  {"action", to_text(event.action)},
                  {"result", to_text(event.result)}};
    if (event.server_id) entry["serverId"] = to_text(*event.server_id);
    const Json* kept = member(ctx.doc(), "audit");
    if (kept == nullptr || !kept->is_array() || (!kept->empty() && !audit_kept_oldest_first(*kept))) {
        // Once, for a log of the earlier form: turned around and given ids, written whole.
        const Json audit = kept != nullptr ? *kept : Json();
        Json turned = Json::array();
        if (audit.is_array()) {
            for (auto it = audit.rbegin(); it != audit.rend(); ++it) {
                if (!it->is_object()) continue;
                Json old = *it;
                old["id"] = next_number(turned);
                turned.push_back(std::move(old));
            }
        }
        ctx.replace_section("audit", std::move(turned));
    }
    // An entry added at the end and the oldest dropped at the front: the journal carries
    // just these, whatever the length of the log.
    entry["id"] = next_number(ctx.doc().at("audit"));
    ctx.add("audit", std::move(entry));
    while (ctx.doc().at("audit").size() > kMaxAuditEntries) ctx.drop("audit", ctx.doc().at("audit").front().at("id"));
}

Json audit_for_export(const Json& doc, std::string_view server_id) {
    const Json* audit = member(doc, "audit");
    Json out = Json::array();
    if (audit == nullptr || !audit->is_array()) return out;
    // Newest first, as the application shows it.
    for (const auto& entry : audit_state(*audit))
        if (server_id.empty() || text_member(entry, "serverId") == server_id) out.push_back(entry);
    return out;
}

}  // namespace trelvik::backend
