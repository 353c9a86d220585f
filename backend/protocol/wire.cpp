/*
 * Turns request lines into ParsedRequest values and builds the reply and notification lines. A
 * request passes cheap scans of the raw text (length, NUL, UTF-8, nesting) before it is parsed,
 * and its members are checked after that. Success replies are put together as text from a head,
 * the result and a closing part, while errors and notifications are built as JSON objects and
 * dumped. A success reply over the line limit is exchanged for an error reply with the same id.
 */
#include "backend/protocol/wire.hpp"

#include "lib/json/utf8.hpp"

namespace trelvik::backend {

namespace {

constexpr std::string_view kBadLine =
    "Anfrage ist kein gültiges JSON-Objekt in einer Zeile (UTF-8, höchstens 128 Ebenen tief).";
constexpr std::string_view kBadShape = "Anfrage braucht die Mitglieder \"method\" (Text) und \"args\" (Objekt).";
constexpr std::string_view kTooLarge =
    "Die Antwort ist zu groß für die Verbindung. Bitte weniger Daten auf einmal anfordern.";

constexpr std::string_view kCut = "\n… (Die Meldung war zu lang und wurde gekürzt.)";

// The error as sent: whole when it fits, else its first lines (or characters) and kCut.
std::string_view bounded_error(std::string_view error, std::string& storage) {
    if (error.size() <= kMaxErrorBytes) return error;
    // Room for kCut is set aside first, so the text and its notice together stay within
    // kMaxErrorBytes. The returned view may point into `storage`, which must outlive it. A line
    // break at position 0 is no cutting point, as it would leave nothing of the message.
    std::string_view head = json::utf8_prefix(error, kMaxErrorBytes - kCut.size());
    if (auto line_end = head.rfind('\n'); line_end != std::string_view::npos && line_end > 0)
        head = head.substr(0, line_end);
    storage.assign(head);
    storage.append(kCut);
    return storage;
}

JsonText finish(Json&& reply) {
    JsonText text = dump(reply);
    text.push_back('\n');
    return text;
}

}  // namespace

// One pass without recursion, so it can run on text that has not been parsed. `[{"a":"[["}]`
// reaches depth 2, because brackets inside the string do not count: a limit of 2 accepts it, a
// limit of 1 does not.
bool nests_deeper_than(std::string_view text, std::size_t max_depth) noexcept {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > max_depth) return true;
                break;
            case ']':
            case '}':
                // A stray closing bracket must not take the unsigned depth below zero; the parser
                // rejects such text later.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return false;
}

ParsedRequest parse_request_line(std::string_view line) {
    ParsedRequest out;
    // A NUL byte would end the parser's input early and hide whatever follows it.
    if (line.size() + 1 > kMaxLineBytes || line.find('\0') != std::string_view::npos || !json::is_valid_utf8(line) ||
        nests_deeper_than(line, kMaxDepth)) {
        out.error = kBadLine;
        return out;
    }
    // No exceptions: the parser's own messages quote the input.
    Json value = Json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        out.error = kBadLine;
        return out;
    }
    // Taken before the shape checks, so that a reply about a bad shape can still carry the
    // sender's id. Lines refused earlier leave it null.
    if (const Json* id = member(value, "id")) out.request.id = *id;
    auto method = text_member(value, "method");
    const Json* args = member(value, "args");
    // Absent or null "args" leave the request's default empty object in place.
    if (!method || (args != nullptr && !args->is_object() && !args->is_null())) {
        out.error = kBadShape;
        return out;
    }
    out.request.method = std::string(*method);
    if (args != nullptr && args->is_object()) out.request.args = std::move(value["args"]);
    out.ok = true;
    return out;
}

JsonText reply_ok_line(const Json& id, const Json& result, std::size_t max_line_bytes) {
    return reply_ok_line_raw(id, dump(result), max_line_bytes);
}

JsonText reply_ok_line_raw(const Json& id, const JsonText& result_text, std::size_t max_line_bytes) {
    JsonText line = reply_ok_head(id);
    // The 2 stands for the closing brace and the LF. For id 1 and result `true` the sum is 27 + 4
    // + 2 = 33, so a limit of 33 passes and 32 gives the error reply.
    if (line.size() + result_text.size() + 2 > max_line_bytes) return reply_error_line(id, kTooLarge);
    line.reserve(line.size() + result_text.size() + 2);
    line.append(result_text);
    return finish_reply_ok_line(id, std::move(line), max_line_bytes);
}

JsonText reply_ok_head(const Json& id) {
    JsonText line = "{\"id\":";
    dump_into(id, line);
    line.append(",\"ok\":true,\"result\":");
    return line;
}

JsonText finish_reply_ok_line(const Json& id, JsonText head_and_result, std::size_t max_line_bytes) {
    // Needed here too, since a caller that wrote its result straight after reply_ok_head has had
    // no size check yet.
    if (head_and_result.size() + 2 > max_line_bytes) return reply_error_line(id, kTooLarge);
    head_and_result.append("}\n");
    return head_and_result;
}

JsonText reply_error_line(const Json& id, std::string_view error) {
    std::string storage;
    Json reply = {{"error", to_text(bounded_error(error, storage))}, {"id", id}, {"ok", false}};
    return finish(std::move(reply));
}

JsonText notification_line(std::string_view name) { return finish(Json{{"notification", to_text(name)}}); }

}  // namespace trelvik::backend
