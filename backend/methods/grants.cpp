// AI grants: giving, revoking and testing them, answering the changes their clients
// proposed, and exporting the access log.
#include "backend/broker/audit.hpp"
#include "backend/broker/broker.hpp"
#include "backend/broker/socket_server.hpp"
#include "backend/broker/tools.hpp"
#include "backend/files/user_files.hpp"
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_context.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "lib/wire/grant_scopes.hpp"

namespace trelvik::backend {

namespace {

// Counted in bytes, not characters: in UTF-8 a plain letter uses one of the 80, an umlaut two.
constexpr std::size_t kMaxLabelBytes = 80;

std::string checked_label(const Json& args) {
    auto label = params::nonblank(args, "label", "den Namen des KI-Clients");
    if (label.size() > kMaxLabelBytes) throw MethodError("Der Name des KI-Clients ist zu lang (höchstens 80 Zeichen).");
    return std::string(label);
}

std::int64_t checked_minutes(const Json& args) {
    return params::integer(args, "minutes", 1, 60, "Gültigkeit in Minuten");
}

// Accepts a non-empty array of the three scopes compared below; one unknown or non-text entry
// refuses the whole request. kScopeCatalog is not among those compared, because grant_catalog sets
// that scope itself instead of taking it from the request.
std::vector<std::string> checked_scopes(const Json& args) {
    const Json* in = member(args, "scopes");
    if (in == nullptr || !in->is_array() || in->empty()) throw MethodError("Bitte einen Umfang der Freigabe wählen.");
    std::vector<std::string> scopes;
    for (const auto& s : *in) {
        if (!s.is_string()) throw MethodError("Ungültige Anfrage: \"scopes\" enthält etwas anderes als Text.");
        std::string scope = plain(s.get_ref<const JsonText&>());
        if (scope != kScopeDiagnostics && scope != kScopeGit && scope != kScopeWrite)
            throw MethodError("Ungültige Anfrage: unbekannter Umfang in \"scopes\".");
        // Repeats are dropped and the order of first mention is kept: git, write, git becomes git,
        // write, so the log names each scope once.
        if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) scopes.push_back(scope);
    }
    return scopes;
}

// The scopes as the user reads them on the grants page, for the access log.
std::string joined(const std::vector<std::string>& scopes) {
    std::string out;
    for (const auto& s : scopes) {
        // A scope without a label goes into the log under its raw name, so the entry still shows
        // what was granted.
        const std::optional<std::string_view> label = wire::grant_scope_label(s);
        out += (out.empty() ? "" : ", ") + std::string(label ? *label : std::string_view(s));
    }
    return out;
}

// Shared last step of grant and grant_catalog, which differ only in the checked values they pass.
// An empty server_id means the grant is not tied to one server. The log entry is written before
// the answer with the client configuration is built.
Json give(MethodContext& ctx, std::string label, std::optional<std::string> server_id, std::int64_t minutes,
          std::vector<std::string> scopes, std::string_view target_name) {
    Broker& broker = ctx.backend().broker();
    // The listener first: a grant no client could use is never handed out.
    broker.ensure_listening(ctx.backend());
    // Label, server id and scopes are moved away here, so the lines below must read them from
    // issued.grant and not from the parameters.
    IssuedGrant issued =
        broker.issue(std::move(label), std::move(server_id), minutes, std::move(scopes), ctx.stop_token());
    record_access(ctx, AuditEvent{broker.now(), issued.grant.label, issued.grant.id, "Freigabe erteilt",
                                  "Umfang: " + joined(issued.grant.scopes) + ", " + std::to_string(minutes) + " min",
                                  issued.grant.server_id});
    return Json{{"configuration", broker.client_configuration(issued, target_name)},
                {"id", to_text(issued.grant.id)},
                {"expires", issued.grant.expires}};
}

}  // namespace

namespace handlers {

Json grant(MethodContext& ctx, const Json& args) {
    const Json& server = lookup::existing(ctx, "servers", params::any(args, "serverId"));
    auto server_id = text_member(server, "id");
    // The id comes from the stored record, not from the request; a record without a text id is
    // answered like a missing server.
    if (!server_id) throw MethodError("Server nicht gefunden. Er wurde möglicherweise entfernt.");
    std::string label = checked_label(args);
    std::int64_t minutes = checked_minutes(args);
    auto scopes = checked_scopes(args);
    return give(ctx, std::move(label), std::string(*server_id), minutes, std::move(scopes),
                text_member(server, "name").value_or(""));
}

Json grant_catalog(MethodContext& ctx, const Json& args) {
    std::string label = checked_label(args);
    std::int64_t minutes = checked_minutes(args);
    // The caller chooses only label and minutes. The scope is fixed here, so a "scopes" member in
    // the request has no effect.
    return give(ctx, std::move(label), std::nullopt, minutes, {std::string(kScopeCatalog)}, "bestand");
}

// Answers one waiting proposal. The broker hands it over by id or fills in the reason why it
// cannot, and that reason becomes the error text. A refusal is settled at once; an approval is
// applied to the document first, and the client's answer then depends on how the request ends.
Json approve(MethodContext& ctx, const Json& args) {
    const Json* allow = member(args, "allow");
    if (allow == nullptr || !allow->is_boolean()) throw MethodError("Ungültige Anfrage: \"allow\" fehlt.");
    Broker& broker = ctx.backend().broker();
    std::string reason;
    auto pending = broker.take(params::any(args, "id"), &reason);
    if (!pending) throw MethodError(reason);
    AuditEvent event{broker.now(), pending->label, pending->grant_id, "Änderung", "", pending->proposal.server_id};
    // Refusing changes no record, so the client is told immediately and the method returns before
    // the finish callback is registered. The refusal is still logged.
    if (!allow->get<bool>()) {
        broker.decide(pending->id, Decision::Refused);
        event.result = "abgelehnt";
        record_access(ctx, event);
        return nullptr;
    }
    // The client hears "applied" only once the change is on disk.
    ctx.on_finish([&broker, id = pending->id](bool committed) {
        broker.decide(id, committed ? Decision::Applied : Decision::Failed,
                      "Der Tresor konnte nicht geschrieben werden.");
    });
    try {
        tools::apply(ctx, pending->proposal.change, pending->label);
    } catch (const MethodError& e) {
        // The client gets the same text as the user. Rethrowing keeps the request a failure, so
        // the "bestätigt" log entry below is not reached.
        broker.decide(pending->id, Decision::Failed, e.what());
        throw;
    }
    event.result = "bestätigt und übernommen";
    record_access(ctx, event);
    return nullptr;
}

// The whole preview of a waiting proposal: "status" lists long ones cut.
Json approval_preview(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    auto command = ctx.backend().broker().preview(id);
    if (!command) throw MethodError(std::string(kNotOpenText));
    return Json{{"id", id}, {"command", to_text(*command)}};
}

Json revoke(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    Broker& broker = ctx.backend().broker();
    // The grant is fetched before it is revoked because the log entry needs its label and server.
    // An id that is not text counts as a grant that no longer exists.
    auto grant = id.is_string() ? broker.alive(plain(id.get_ref<const JsonText&>())) : std::nullopt;
    // Both checks are needed: the grant may end between the lookup and the revocation, and then
    // nothing is logged as revoked.
    if (!grant || !broker.revoke(id)) throw MethodError("Diese KI-Freigabe besteht nicht mehr.");
    record_access(
        ctx, AuditEvent{broker.now(), grant->label, grant->id, "Freigabe widerrufen", "beendet", grant->server_id});
    return nullptr;
}

Json mcp_test(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    Broker& broker = ctx.backend().broker();
    auto grant = id.is_string() ? broker.alive(plain(id.get_ref<const JsonText&>())) : std::nullopt;
    if (!grant) throw MethodError("Diese KI-Freigabe besteht nicht mehr.");
    // The self-test gets the broker as a client would find it, so the listener has to be up before
    // the test starts.
    broker.ensure_listening(ctx.backend());
    Json found = run_self_test(broker, grant->id);
    found["grant"] = to_text(grant->id);
    return found;
}

Json export_audit(MethodContext& ctx, const Json& args) {
    std::string path = params::path(args, "path");
    auto server_id = params::text_or_empty(args, "id");
    Json entries = audit_for_export(ctx.doc(), server_id);
    // With the replace handler, invalid UTF-8 in an entry is written as the replacement character;
    // the default handler would throw and one bad entry would stop the whole export.
    JsonText text = entries.dump(2, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');
    // The log names servers and what was done on them: only the owner reads the copy.
    write_user_file(path, secure::as_bytes(std::string_view(text.data(), text.size())), 0600);
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
