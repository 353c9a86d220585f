// The MCP session against a scripted host: the handshake, the tool calls it lets
// through and the answers it gives itself.
#include "backend/broker/mcp_session.hpp"

#include <gtest/gtest.h>

namespace trelvik::backend::mcp {
namespace {

class ScriptedHost : public Host {
public:
    // Once set, this is the reason the session sends for each refused request.
    std::optional<std::string> problem;
    std::vector<std::string> called;
    // Makes call_tool() return nothing, as a host does when the answer will follow later.
    bool answer_later = false;
    std::vector<Json> cancelled;
    void cancel(const Json& request_id) override { cancelled.push_back(request_id); }

    std::optional<std::string> access_problem() override { return problem; }
    Json tools() override { return Json::array({Json{{"name", "server_facts"}}}); }
    std::optional<Json> call_tool(const Json& id, const std::string& name, const Json& arguments) override {
        // Noted before the early return, with name and arguments in one string such as
        // server_facts{"a":1}, so one comparison covers both.
        called.push_back(name + dump(arguments));
        if (answer_later) return std::nullopt;
        return result_message(id, tool_result(Json{{"ok", true}}));
    }
};

Json request(int id, const std::string& method, const Json& params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

TEST(McpSession, InitializeAgreesOnARevisionBothSpeak) {
    // A known revision is returned as asked for. An unknown one, or none at all (null leaves the
    // member out), gets 2025-11-25.
    struct Case {
        Json requested;
        const char* agreed;
    } cases[] = {{"2025-06-18", "2025-06-18"},
                 {"2024-11-05", "2024-11-05"},
                 {"2025-11-25", "2025-11-25"},
                 {"1999-01-01", "2025-11-25"},
                 {nullptr, "2025-11-25"}};
    for (const auto& c : cases) {
        // New for each case, because a session stays initialized once it has been.
        ScriptedHost host;
        Session session(host);
        Json params = {{"capabilities", Json::object()}, {"clientInfo", {{"name", "t"}, {"version", "1"}}}};
        if (!c.requested.is_null()) params["protocolVersion"] = c.requested;
        auto reply = session.handle(dump(request(1, "initialize", params)));
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"]["protocolVersion"], c.agreed) << c.requested;
        EXPECT_EQ((*reply)["result"]["capabilities"], Json({{"tools", {{"listChanged", false}}}}));
        // Answering initialize is not enough; only the client's notification completes the
        // handshake, and it gets no reply itself.
        EXPECT_FALSE(session.initialized());
        EXPECT_FALSE(session.handle(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
        EXPECT_TRUE(session.initialized());
    }
}

TEST(McpSession, OnlyListedToolsReachTheHostAndNotificationsAndResponsesGetNoAnswer) {
    ScriptedHost host;
    Session session(host);
    // No handshake came before this: the session lets a tool call through without one.
    auto reply = session.handle(dump(request(1, "tools/call", {{"name", "server_facts"}, {"arguments", {{"a", 1}}}})));
    EXPECT_EQ((*reply)["result"]["structuredContent"], Json({{"ok", true}}));
    EXPECT_EQ((*reply)["id"], 1);
    EXPECT_EQ(session.handle(dump(request(2, "tools/call", {{"name", "server_facts"}})))->at("id"), 2);
    EXPECT_EQ(session.handle(dump(request(3, "tools/call", {{"name", "list_servers"}})))->at("error")["code"],
              kInvalidParams);
    EXPECT_EQ(session.handle(dump(request(4, "tools/call", {{"name", "server_facts"}, {"arguments", "x"}})))
                  ->at("error")["code"],
              kInvalidParams);
    // Missing arguments reach the host as an empty object. The unlisted tool and the arguments
    // that are no object were refused by the session and never got here.
    EXPECT_EQ(host.called, std::vector<std::string>({"server_facts{\"a\":1}", "server_facts{}"}));

    host.answer_later = true;
    EXPECT_FALSE(session.handle(dump(request(5, "tools/call", {{"name", "server_facts"}}))));
    EXPECT_FALSE(session.handle(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})"));
    EXPECT_EQ(host.cancelled, std::vector<Json>({5}));
    // An id without a method is a response, not a request, so it is not answered.
    EXPECT_FALSE(session.handle(R"({"jsonrpc":"2.0","id":77,"result":{}})"));
    EXPECT_EQ(session.handle(R"({"jsonrpc":"2.0","id":"text-id","method":"ping"})")->at("id"), "text-id");
}

TEST(McpSession, AnEndedGrantRefusesEverythingButPing) {
    ScriptedHost host;
    host.problem = "Die KI-Freigabe ist abgelaufen.";
    Session session(host);
    // initialize is refused as well, so a client that connects with an ended grant learns the
    // reason at once.
    for (const char* method : {"initialize", "tools/list", "tools/call"}) {
        auto reply = session.handle(dump(request(1, method, {{"name", "server_facts"}})));
        EXPECT_EQ((*reply)["error"]["code"], kAccessEnded) << method;
        EXPECT_EQ((*reply)["error"]["message"], "Die KI-Freigabe ist abgelaufen.");
    }
    EXPECT_TRUE(host.called.empty());
    EXPECT_EQ(session.handle(dump(request(2, "ping")))->at("result"), Json::object());
}

TEST(McpSession, WithoutTheApplicationRequestsFailAndNotificationsStaySilent) {
    auto reply = unreachable_reply(dump(request(3, "initialize")), "nicht erreichbar");
    EXPECT_EQ((*reply)["error"], Json({{"code", kAccessEnded}, {"message", "nicht erreichbar"}}));
    EXPECT_EQ((*reply)["id"], 3);
    EXPECT_FALSE(unreachable_reply(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "x"));
    // Unreadable text has no id and cannot be told from a notification, yet it is answered, with a
    // parse error instead of the given reason.
    EXPECT_EQ((*unreachable_reply("{kaputt", "x"))["error"]["code"], kParseError);
}

}  // namespace
}  // namespace trelvik::backend::mcp
