#pragma once
// The line format between the application and the backend: one compact JSON object a
// line. Requests {"args", "id", "method"}; replies {"id", "ok", "result"|"error"};
// notifications {"notification"}. Pure: no I/O here.
#include <cstddef>
#include <string>
#include <string_view>

#include "backend/json.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik::backend {

inline constexpr std::size_t kMaxLineBytes = wire::kMaxLineBytes;
inline constexpr std::size_t kMaxDepth = wire::kMaxDepth;
// Errors are read by a person: a longer text is cut at a line (else a character)
// boundary and says so.
inline constexpr std::size_t kMaxErrorBytes = 64 * 1024;

struct Request {
    Json id;  // echoed unchanged in the reply
    std::string method;
    Json args = Json::object();
};

struct ParsedRequest {
    bool ok = false;
    Request request;    // when ok
    std::string error;  // when not ok; request.id holds whatever id could be read
};

// `line` is the line without its LF. Errors never quote the line: it may hold a secret.
ParsedRequest parse_request_line(std::string_view line);

// True when arrays and objects nest deeper than max_depth (strings are skipped).
bool nests_deeper_than(std::string_view text, std::size_t max_depth) noexcept;

// Reply lines, LF included. A result too large for one line of `max_line_bytes`
// (LF included) becomes an error reply; the service keeps the default, tests
// check the boundary at a small limit.
JsonText reply_ok_line(const Json& id, const Json& result, std::size_t max_line_bytes = kMaxLineBytes);
// For a result that is already JSON text.
JsonText reply_ok_line_raw(const Json& id, const JsonText& result_text, std::size_t max_line_bytes = kMaxLineBytes);
// The same line built in one buffer: the head up to the result (`{"id":…,"ok":true,
// "result":`), the result's JSON text written straight after it by the caller, then
// finished; so a large result is never copied into the line.
JsonText reply_ok_head(const Json& id);
JsonText finish_reply_ok_line(const Json& id, JsonText head_and_result, std::size_t max_line_bytes = kMaxLineBytes);
// The error is bounded by kMaxErrorBytes.
JsonText reply_error_line(const Json& id, std::string_view error);
JsonText notification_line(std::string_view name);

}  // namespace trelvik::backend
