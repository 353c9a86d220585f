/*
 * Decides which requests reach the link and what a write carries. App::request reads the request
 * id out of the parameters and passes on to App::dispatch_request, which turns writes away while
 * App::can_write is false, stamps the rest from the current state and sends them; reads go
 * straight through. The lookups at the end search the same state for a server by its id.
 */
#include "app/request_gate.hpp"

#include "app/app.hpp"
#include "model/json_helpers.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik {

namespace {

const trelvik::Json& context_of(const trelvik::Json& state) { return json_member_or_null(state, "context"); }

bool context_read_only(const trelvik::Json& state) { return json_flag(context_of(state), "readOnly"); }

}  // namespace

bool is_write_method(std::string_view method) { return wire::is_write_method(method); }

void stamp_write_context(trelvik::Json& params, const trelvik::Json& state) {
    if (params.is_null()) params = trelvik::Json::object();
    if (!params.is_object()) return;
    const trelvik::Json& context = context_of(state);
    const std::string id = json_string(context, "id");
    params["contextId"] = id.empty() ? std::string("local") : id;
    const trelvik::Json& revision = json_member_or_null(context, "revision");
    // Unsigned is asked first, so a revision beyond the signed range is never read as signed. A
    // revision of 7 is passed on; -1, 7.5 or a missing one gives 0.
    if (revision.is_number_unsigned() || (revision.is_number_integer() && revision.get<std::int64_t>() >= 0))
        params["baseRevision"] = revision;
    else params["baseRevision"] = 0;
}

// The id is read, not removed: "requestId" also stays in the parameters. A negative number or a
// string gives no id, and the request is still sent.
void App::request(std::string_view method, trelvik::Json params) {
    std::optional<std::uint64_t> request_id;
    if (params.is_object()) {
        auto it = params.find("requestId");
        if (it != params.end()) {
            // Integers only: a fraction or an exponent parses as a float.
            if (it->is_number_unsigned()) request_id = it->get<std::uint64_t>();
            else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
                request_id = static_cast<std::uint64_t>(it->get<std::int64_t>());
        }
    }
    dispatch_request(method, std::move(params), request_id);
}

void App::dispatch_request(std::string_view method, trelvik::Json params, std::optional<std::uint64_t> request_id) {
    if (is_write_method(method)) {
        // A refused write leaves only the error line behind; its parameters are wiped here because
        // nothing takes them over.
        if (!can_write()) {
            error_message = std::string(kReadOnlyMessage);
            secure::wipe_json(params);
            return;
        }
        // Parameters that already name a context keep their stamp: with "baseRevision" 7 from an
        // earlier stamp and the state now at 9, 7 is sent.
        if (!(params.is_object() && params.contains("contextId"))) stamp_write_context(params, state_);
    }
    conn.send(method, std::move(params), request_id);
}

bool App::can_write() const {
    if (conn.changing_workspace()) return false;
    return !context_read_only(state_);
}

// Returns a copy, which stays valid when the state is replaced. An id that is not a string matches
// nothing.
std::optional<trelvik::Json> App::selected_server() const {
    const trelvik::Json& servers = json_member_or_null(state_, "servers");
    if (!servers.is_array()) return std::nullopt;
    for (const auto& server : servers) {
        const trelvik::Json& id = json_member_or_null(server, "id");
        if (id.is_string() && id.get_ref<const std::string&>() == nav.selected_server_id()) return server;
    }
    return std::nullopt;
}

// A record without a server gets the fixed text; an id the state does not list, say "s9", is shown
// as it is.
std::string App::target_label(const trelvik::Json& record) const {
    const std::string server_id = json_string(record, "serverId");
    if (server_id.empty()) return "Bestandsverwaltung";
    const trelvik::Json& servers = json_member_or_null(state_, "servers");
    if (servers.is_array()) {
        for (const auto& server : servers) {
            const trelvik::Json& id = json_member_or_null(server, "id");
            if (id.is_string() && id.get_ref<const std::string&>() == server_id) return json_string(server, "name");
        }
    }
    return server_id;
}

}  // namespace trelvik
