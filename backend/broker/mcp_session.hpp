#pragma once
// One Model Context Protocol session: JSON-RPC 2.0 messages, one a line, as an AI
// client sends them through "Trelvik.Backend --mcp". Pure: the host behind it lists
// and runs the tools; every message the client may send gets its answer here, a
// malformed one a JSON-RPC error, and the session goes on.
#include <optional>
#include <string>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend::mcp {

// Protocol revisions this broker speaks, newest first; the first is the current stable one.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
// The grant is gone, or the application cannot be reached.
inline constexpr int kAccessEnded = -32001;

inline constexpr std::size_t kMaxMessageBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxMessageDepth = 64;

Json result_message(const Json& id, Json result);
Json error_message(const Json& id, int code, std::string_view message);
// One line of output, LF included.
JsonText line_of(const Json& message);

// A tool's answer as MCP carries it: the value as JSON text and as structured content.
Json tool_result(const Json& value);
Json tool_error(std::string_view message);

class Host {
public:
    virtual ~Host() = default;
    // Why the session may not go on (the grant ended), or nothing.
    virtual std::optional<std::string> access_problem() = 0;
    // The tool definitions of the grant's scopes.
    virtual Json tools() = 0;
    // Runs a listed tool. Returns the whole response message, or nothing when the host
    // answers later by itself (a change that waits for the user).
    virtual std::optional<Json> call_tool(const Json& id, const std::string& name, const Json& arguments) = 0;
    // The client gave up on a request it sent ("notifications/cancelled"); a call still
    // running for it ends without an answer.
    virtual void cancel(const Json& /*request_id*/) {}
};

class Session {
public:
    explicit Session(Host& host) : host_(host) {}
    // The response to one line, or nothing (notifications, the client's own responses).
    std::optional<Json> handle(std::string_view line);
    bool initialized() const noexcept { return initialized_; }

private:
    std::optional<Json> dispatch(const Json& id, const std::string& method, const Json& params);

    Host& host_;
    bool initialized_ = false;
};

// What a session without a connection to the application answers: every request
// fails with `problem`; notifications stay unanswered.
std::optional<Json> unreachable_reply(std::string_view line, std::string_view problem);

}  // namespace trelvik::backend::mcp
