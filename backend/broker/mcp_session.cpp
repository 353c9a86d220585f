/*
 * Turns one line of JSON-RPC into at most one response. A line first passes read_envelope, which
 * checks size and depth before it parses; Session::handle then checks the message's own fields and
 * absorbs notifications, and dispatch runs the requests. The Host decides whether access still
 * holds and which tools exist, while the session keeps nothing but the initialized flag between
 * lines. unreachable_reply shares the envelope checks, so a malformed line gets the same error
 * with or without a broker.
 */
#include "backend/broker/mcp_session.hpp"

#include "backend/protocol/wire.hpp"

namespace trelvik::backend::mcp {

namespace {

constexpr std::string_view kServerName = "trelvik-pro";
constexpr std::string_view kServerVersion = "1.0.0";

// A request id as JSON-RPC allows it here: a text or an integer (MCP forbids null).
bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }

struct Envelope {
    Json message;
    std::optional<Json> error;  // a complete error response when the line is no valid message
};

Envelope read_envelope(std::string_view line) {
    // A line of exactly 8 * 1024 * 1024 = 8388608 bytes still passes.
    if (line.size() > kMaxMessageBytes)
        return {{}, error_message(nullptr, kInvalidRequest, "Die Nachricht ist zu groß.")};
    // Checked on the raw text, so that no tree deeper than the limit is ever built.
    if (nests_deeper_than(line, kMaxMessageDepth))
        return {{}, error_message(nullptr, kInvalidRequest, "Die Nachricht ist zu tief verschachtelt.")};
    // The last argument turns exceptions off: bad input yields a discarded value instead.
    Json message = Json::parse(line.begin(), line.end(), nullptr, false);
    if (message.is_discarded())
        return {{}, error_message(nullptr, kParseError, "Parse error: Die Nachricht ist kein gültiges JSON.")};
    // A JSON-RPC batch is an array and so ends here too.
    if (!message.is_object())
        return {{}, error_message(nullptr, kInvalidRequest, "Invalid Request: Es wird ein JSON-RPC-Objekt erwartet.")};
    return {std::move(message), std::nullopt};
}

}  // namespace

Json result_message(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json error_message(const Json& id, int code, std::string_view message) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", to_text(message)}}}};
}

JsonText line_of(const Json& message) {
    JsonText line = dump(message);
    line.push_back('\n');
    return line;
}

Json tool_result(const Json& value) {
    Json out = {{"content", Json::array({Json{{"type", "text"}, {"text", dump(value)}}})}, {"isError", false}};
    // MCP wants structuredContent to be an object, so an array or a plain value goes out as text
    // only.
    if (value.is_object()) out["structuredContent"] = value;
    return out;
}

// A failed tool is still a JSON-RPC result, with isError set, so that the model can read the
// message; error_message is for requests that could not be carried out as such.
Json tool_error(std::string_view message) {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", to_text(message)}}})}, {"isError", true}};
}

std::optional<Json> Session::handle(std::string_view line) {
    Envelope e = read_envelope(line);
    if (e.error) return e.error;
    const Json& m = e.message;
    const Json* id = member(m, "id");
    const Json* method = member(m, "method");
    auto version = text_member(m, "jsonrpc");
    // An id of a wrong type is never echoed: the errors below then carry a null id.
    bool id_ok = id != nullptr && valid_id(*id);
    if (!version || *version != "2.0")
        return error_message(id_ok ? *id : Json(nullptr), kInvalidRequest,
                             "Invalid Request: \"jsonrpc\" muss \"2.0\" sein.");
    if (method == nullptr) {
        // A response to a request of ours; the broker sends none, so there is nothing to match.
        if (id != nullptr && (m.contains("result") || m.contains("error"))) return std::nullopt;
        return error_message(id_ok ? *id : Json(nullptr), kInvalidRequest, "Invalid Request: \"method\" fehlt.");
    }
    if (!method->is_string())
        return error_message(id_ok ? *id : Json(nullptr), kInvalidRequest,
                             "Invalid Request: \"method\" ist kein Text.");
    if (id == nullptr) {
        if (*method == "notifications/initialized") initialized_ = true;
        if (*method == "notifications/cancelled") {
            const Json* params = member(m, "params");
            if (const Json* request_id = params ? member(*params, "requestId") : nullptr) host_.cancel(*request_id);
        }
        return std::nullopt;  // notifications get no answer, whatever they say
    }
    if (!id_ok)
        return error_message(nullptr, kInvalidRequest, "Invalid Request: \"id\" muss Text oder ganze Zahl sein.");
    const Json* params = member(m, "params");
    if (params != nullptr && !params->is_object())
        return error_message(*id, kInvalidParams, "Invalid params: \"params\" muss ein Objekt sein.");
    // Absent params count as an empty object, so dispatch can look up members without a null
    // check.
    static const Json kNoParams = Json::object();
    return dispatch(*id, plain(method->get_ref<const JsonText&>()), params ? *params : kNoParams);
}

std::optional<Json> Session::dispatch(const Json& id, const std::string& method, const Json& params) {
    // Answered before the access check, so a ping succeeds even after the grant has ended.
    if (method == "ping") return result_message(id, Json::object());
    // Unknown methods are refused before the host is asked, so they get kMethodNotFound whatever
    // the state of the grant.
    if (method != "initialize" && method != "tools/list" && method != "tools/call")
        return error_message(id, kMethodNotFound, "Method not found: Diese Methode bietet der Broker nicht an.");
    if (auto problem = host_.access_problem()) return error_message(id, kAccessEnded, *problem);

    if (method == "initialize") {
        auto requested = text_member(params, "protocolVersion");
        // A client that asks for 2025-03-26 gets exactly that; a missing or unknown version gets
        // the first entry, 2025-11-25, and the client decides whether to go on.
        std::string_view chosen = kProtocolVersions[0];
        for (auto v : kProtocolVersions)
            if (requested && *requested == v) chosen = v;
        return result_message(
            id, Json{{"protocolVersion", to_text(chosen)},
                     {"capabilities", Json{{"tools", Json{{"listChanged", false}}}}},
                     {"serverInfo", Json{{"name", to_text(kServerName)}, {"version", to_text(kServerVersion)}}},
                     {"instructions",
                      "Zugriff auf Trelvik Pro im Rahmen einer zeitlich begrenzten Freigabe. Jede Änderung wartet auf "
                      "die Bestätigung des Benutzers. Zugangsdaten und private Schlüssel sind nicht erreichbar."}});
    }
    // Needed for tools/call as well, since a call is checked against this same list.
    Json tools = host_.tools();
    if (method == "tools/list") return result_message(id, Json{{"tools", std::move(tools)}});

    auto name = text_member(params, "name");
    if (!name) return error_message(id, kInvalidParams, "Invalid params: \"name\" fehlt oder ist kein Text.");
    const Json* arguments = member(params, "arguments");
    if (arguments != nullptr && !arguments->is_null() && !arguments->is_object())
        return error_message(id, kInvalidParams, "Invalid params: \"arguments\" muss ein Objekt sein.");
    // A tool that does not exist and one the grant leaves out get the same answer, and neither
    // name reaches call_tool.
    bool listed = false;
    for (const auto& t : tools) listed = listed || (t.is_object() && t.value("name", "") == *name);
    if (!listed) return error_message(id, kInvalidParams, "Unbekanntes Werkzeug oder nicht freigegeben.");
    static const Json kNoArguments = Json::object();
    return host_.call_tool(id, std::string(*name), arguments && arguments->is_object() ? *arguments : kNoArguments);
}

// Less strict than handle: "jsonrpc" and the type of "method" are not looked at, because the
// request fails either way. A message without a method or an id gets no reply.
std::optional<Json> unreachable_reply(std::string_view line, std::string_view problem) {
    Envelope e = read_envelope(line);
    if (e.error) return e.error;
    const Json* id = member(e.message, "id");
    const Json* method = member(e.message, "method");
    if (method == nullptr || id == nullptr) return std::nullopt;
    if (!valid_id(*id))
        return error_message(nullptr, kInvalidRequest, "Invalid Request: \"id\" muss Text oder ganze Zahl sein.");
    return error_message(*id, kAccessEnded, problem);
}

}  // namespace trelvik::backend::mcp
