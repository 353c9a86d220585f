/*
 * Turns a request head into a plan, a body into the request's JSON, and an answer into bytes. The
 * server follows the plan in order: refusal first, then admission or the wait for the slot, then
 * the body up to its limit, then take_body and the service. These functions keep no state between
 * calls and do no I/O, so several lanes can run them at once.
 */
#include "team-service/http_request.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include <charconv>

#include "team-service/http_limits.hpp"

namespace trelvik::team {

namespace http = boost::beast::http;
using namespace http_limits;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX becomes its byte; a % without two hexadecimal digits stays as it is. Whatever the
// bytes are, the service checks them before any route reads them.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For %2F, high is 2 and low is 15, which gives 47, the slash. The result is not
                // decoded again: %2541 becomes %41, not A.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Decoded first, then split: an encoded slash separates parts like a plain one.
std::vector<std::string> path_parts(std::string_view target) {
    std::string decoded = percent_decoded(target);
    // The views point into the decoded string, so each part is copied out before that string goes
    // away.
    std::string_view path = decoded;
    std::vector<std::string> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // Empty parts are dropped: "/v1//stores/" gives just "v1" and "stores", so the part counts
        // in plan_request hold despite extra slashes.
        if (!part.empty()) parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// "known" of the query: the revision the caller holds; anything but a number is ignored.
std::optional<std::int64_t> known_of(std::string_view query) {
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (percent_decoded(pair.substr(0, eq)) == "known") {
            std::string value = eq == std::string_view::npos ? std::string() : percent_decoded(pair.substr(eq + 1));
            std::int64_t number = 0;
            // from_chars accepts no plus sign, so a leading one is stepped over: "+12" gives 12.
            const char* begin = value.data() + (!value.empty() && value[0] == '+' ? 1 : 0);
            auto [end, ec] = std::from_chars(begin, value.data() + value.size(), number);
            if (ec == std::errc() && end != begin) return number;
            // The first "known" decides: when its value does not parse or overflows, a later one
            // is not tried.
            return std::nullopt;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

ServiceResponse refusal(int status, const char* code, const char* text) {
    return {status, json{{"error", text}, {"code", code}}};
}

}  // namespace

ServiceResponse too_large() { return refusal(413, "too-large", "Die Anfrage an den Teamdienst ist zu groß."); }

ServiceResponse head_too_large(bool line_ended) {
    return refusal(line_ended ? 431 : 414, "too-large", "Die Anfrage an den Teamdienst ist zu groß.");
}

ServiceResponse malformed() { return refusal(400, "invalid", "Ungültige Anfrage an den Teamdienst."); }

RequestPlan plan_request(const RequestHead& head, std::optional<std::uint64_t> content_length, bool chunked) {
    RequestPlan plan;
    std::string_view method(head.method_string().data(), head.method_string().size());
    if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE") {
        plan.refusal = refusal(405, "unknown", "Unbekannte Adresse beim Teamdienst.");
        return plan;
    }
    ServiceRequest& request = plan.request;
    request.verb = std::string(method);
    std::string_view target(head.target().data(), head.target().size());
    auto question = target.find('?');
    // The split at the question mark comes before decoding, so an encoded %3F stays part of the
    // path. Without a query, substr takes the whole target.
    request.path = path_parts(target.substr(0, question));
    if (question != std::string_view::npos) request.known = known_of(target.substr(question + 1));
    auto authorization = head[http::field::authorization];
    if (authorization.starts_with("Bearer ")) request.bearer = std::string(authorization.substr(7));
    plan.expect_continue = boost::beast::iequals(head[http::field::expect], "100-continue");

    const auto& p = request.path;
    bool stores = p.size() >= 2 && p[0] == "v1" && p[1] == "stores";
    bool create = stores && p.size() == 2 && method == "POST";
    bool anonymous = stores && p.size() == 4 && method == "POST" && (p[3] == "challenge" || p[3] == "join");
    // Creating a store also gets the large limit, although its sender is not known yet;
    // one_at_a_time below makes up for that.
    plan.body_limit = method == "GET" || anonymous ? kMaxSmallBody : kMaxBody;
    // Chunks announce no total, so a chunked body counts as large whatever its size. With a
    // length, 8192 bytes is still small and 8193 is large.
    bool large = chunked || content_length.value_or(0) > kMaxSmallBody;
    // This catches a declared length only; a chunked body meets the same limit in the parser while
    // it is read.
    if (content_length && *content_length > plan.body_limit) {
        plan.refusal = too_large();
        return plan;
    }
    // A chunked GET is large by the test above, but its limit is the small one, so it needs
    // neither flag.
    if (large && plan.body_limit > kMaxSmallBody) {
        if (create) plan.one_at_a_time = true;
        else plan.admit_first = true;
    }
    return plan;
}

std::optional<ServiceResponse> take_body(ServiceRequest& request, std::span<const char> body) {
    if (body.empty()) return std::nullopt;
    // With exceptions off, broken JSON yields a discarded value, which is no object either, so one
    // check covers both cases.
    request.body = json::parse(body.begin(), body.end(), nullptr, false);
    if (!request.body.is_object()) {
        // Reset so that the request holds an object even after a refusal.
        request.body = json::object();
        return malformed();
    }
    return std::nullopt;
}

std::string answer_bytes(const ServiceResponse& answer, bool keep_alive) {
    std::string body = answer.body.dump();
    auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(answer.status)));
    std::string out;
    out.reserve(body.size() + 160);
    out += "HTTP/1.1 ";
    out += std::to_string(answer.status);
    out += ' ';
    out.append(reason.data(), reason.size());
    out += "\r\nContent-Type: application/json\r\nContent-Length: ";
    // The length is that of the dumped text in bytes, so the body must not change after this.
    out += std::to_string(body.size());
    // The 5 repeats kIdle by hand; change both together, or clients are told the wrong waiting
    // time.
    out += keep_alive ? "\r\nKeep-Alive: timeout=5\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

}  // namespace trelvik::team
