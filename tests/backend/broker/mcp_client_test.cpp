// The broker against a real MCP client (the official TypeScript library), started
// with the configuration "grant" returned, as a user would paste it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/backend/broker/broker_fixture.hpp"
#include "tests/backend/broker/node_client.hpp"
#include "tests/support/peers_required.hpp"

namespace trelvik::testing {
namespace {

// Each test steers two programs: the backend through backend_, as the user's window would, and a
// Node client through client_, as an AI tool would. connect() creates a grant and gives its
// configuration to a named client session, and call() uses that session and waits for the answer.
// A proposal is answered only after a decision, so tests start it with send(), keep the returned
// tag, act on the backend, and then collect the result with answer(). The sessions of one test
// share the same client and are told apart by name.
class McpClient : public BrokerFixture {
protected:
    // The checks run before the base class sets anything up. If the library is missing, the
    // assertion leaves SetUp with its hint, and gtest does not run the test body.
    void SetUp() override {
        TRELVIK_REQUIRE_PEER(NodeClient::node(), "node is not installed; scripts/setup installs it");
        ASSERT_TRUE(std::filesystem::exists(NodeClient::client_dir() / "node_modules/@modelcontextprotocol/sdk"))
            << "the MCP client library is missing: scripts/setup installs it (npm ci in tests/backend/broker/client)";
        BrokerFixture::SetUp();
        client_ = std::make_unique<NodeClient>();
    }

    // Connects a session with the configuration of a new grant; returns the grant.
    json connect(const std::string& session, const json& scopes, int minutes = 15) {
        // An empty scope list asks for the inventory grant, which is bound to no single server.
        json granted = grant(scopes, minutes);
        json answer =
            client_->run({{"op", "connect"}, {"session", session}, {"configuration", granted["configuration"]}});
        // EXPECT and not ASSERT, since gtest's ASSERT macros work only in functions that return
        // void. A failed connection is therefore reported here and the test goes on.
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        return granted;
    }

    // Waits for the answer, so it suits reads and proposals that are refused at once. A proposal
    // that is accepted for approval would block here, because the approval has to come from this
    // same thread.
    json call(const std::string& session, const std::string& name, const json& arguments = json::object()) {
        return client_->run({{"op", "call"}, {"session", session}, {"name", name}, {"arguments", arguments}});
    }

    // The text of a successful call's result.
    static std::string text_of(const json& answer) {
        // "ok" says that the call brought back a result, not that the tool did what was asked: a
        // refusal by a tool or by the user also has ok true, with isError set in the result. So
        // this reads refusals too.
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        return answer["result"]["content"][0].value("text", "");
    }

    std::unique_ptr<NodeClient> client_;
};

// Linux keeps one directory per thread under /proc/<pid>/task, so the number of entries is the
// number of threads at this moment.
std::size_t thread_count(pid_t pid) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++n;
    return n;
}

// One client with a write grant cannot flood the backend: the grant holds 20 open
// proposals and refuses the next ones with a clear error, a waiting proposal holds no
// thread, "status" lists long previews cut, and the whole text is there where the
// user approves. An answered proposal gives its place back.
TEST_F(McpClient, AGrantHoldsTwentyProposalsWithoutAThreadEachAndTheStatusStaysSmall) {
    connect("flood", {"diagnostics", "write"});
    // A first call before counting, so that what the backend starts to serve this connection is
    // already part of the number to compare with.
    EXPECT_TRUE(call("flood", "server_facts").value("ok", false));
    const std::size_t threads = thread_count(backend_->pid());
    // 1 << 20 is 1'048'576 bytes, far more than a listed preview may show.
    const std::string long_text(1 << 20, 'x');
    std::vector<std::string> tags;
    // Sent without waiting for answers: the first 20 fill the grant and the last five, tags 20 to
    // 24, find no place.
    for (int i = 0; i < 25; ++i)
        tags.push_back(client_->send({{"op", "call"},
                                      {"session", "flood"},
                                      {"name", "propose_note"},
                                      {"arguments", {{"title", "n" + std::to_string(i)}, {"text", long_text}}}}));
    // These answers arrive while nothing has been approved yet, which shows that a refusal does
    // not queue behind the waiting proposals.
    for (int i = 20; i < 25; ++i) {
        json refused = client_->answer(tags[i]);
        EXPECT_EQ(refused["result"]["isError"], true) << i;
        EXPECT_NE(text_of(refused).find("Es warten bereits 20 Vorschläge"), std::string::npos) << refused.dump();
    }
    json status;
    // Polled, because a proposal takes its place before it is prepared and is listed only
    // afterwards: the refusals above can arrive before all 20 are visible.
    test::wait_until(test::deadline_in(std::chrono::seconds(60)), [&] {
        status = backend_->result("status");
        return status["broker"]["pending"].size() == 20;
    });
    json pending = status["broker"]["pending"];
    ASSERT_EQ(pending.size(), 20u);
    // At most as many as before, not exactly as many, since a thread may also have ended in the
    // meantime. One thread per waiting proposal would add 20.
    EXPECT_LE(thread_count(backend_->pid()), threads) << "a waiting proposal holds a thread";
    // 20 times 20'000 is 400'000 bytes for the whole status, less than a single one of the texts.
    EXPECT_LT(status.dump().size(), 20u * 20'000) << "the status carries the whole previews";
    for (const auto& p : pending) {
        EXPECT_LT(p["command"].get<std::string>().size(), 17'000u);
        // Larger than the text alone, because the full preview also holds the words around it.
        EXPECT_GT(p["commandBytes"].get<std::size_t>(), long_text.size());
    }

    // The list has only the cut preview; the whole one is fetched by its id when the user is about
    // to decide.
    json whole = backend_->result("approval-preview", {{"id", pending[0]["id"]}});
    EXPECT_EQ(whole["id"], pending[0]["id"]);
    EXPECT_NE(whole["command"].get<std::string>().find(long_text), std::string::npos);
    backend_->result("approve", {{"allow", true}, {"id", pending[0]["id"]}});
    // Listed in the order they came: the first is the first call's.
    EXPECT_NE(text_of(client_->answer(tags[0])).find("applied"), std::string::npos);
    json notes = server()["notes"];
    // The server had one note before, so the approved one is the second.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1]["text"], long_text);

    // The place the answer gave back takes the next proposal.
    client_->send({{"op", "call"},
                   {"session", "flood"},
                   {"name", "propose_note"},
                   {"arguments", {{"title", "danach"}, {"text", "kurz"}}}});
    // The approval brought the list down to 19, so reaching 20 again proves that the freed place
    // was taken.
    test::wait_until(test::deadline_in(std::chrono::seconds(60)),
                     [&] { return broker_status()["pending"].size() == 20; });
    EXPECT_EQ(broker_status()["pending"].size(), 20u);
    EXPECT_NE(backend_->error("approval-preview", {{"id", "approval-unbekannt"}}).find("nicht mehr offen"),
              std::string::npos);
}

TEST_F(McpClient, ListsTheToolsOfEachScope) {
    const json diagnostics = {"server_facts", "server_notes", "server_reminders"};
    const json git = {"server_repositories"};
    const json write = {"propose_server_change", "propose_note", "propose_reminder"};
    // The tools are compared as JSON arrays, so their order counts as well as their names.
    struct Case {
        json scopes;
        json tools;
    } cases[] = {
        {{"diagnostics"}, diagnostics},
        {{"diagnostics", "git"}, {"server_facts", "server_notes", "server_reminders", "server_repositories"}},
        {{"diagnostics", "git", "write"},
         {"server_facts", "server_notes", "server_reminders", "server_repositories", "propose_server_change",
          "propose_note", "propose_reminder"}},
        {json::array(), {"list_servers", "server_details", "propose_import"}},  // the inventory grant
    };
    // A name of its own for each grant, since the earlier sessions stay connected in the same
    // client.
    int n = 0;
    for (const auto& c : cases) {
        std::string session = "s" + std::to_string(++n);
        connect(session, c.scopes);
        json answer = client_->run({{"op", "tools"}, {"session", session}});
        EXPECT_EQ(answer["tools"], c.tools) << c.scopes.dump();
    }
}

TEST_F(McpClient, ReadsTheServersFactsButNoCredentialOrPrivateKeyInAnyWay) {
    json granted = connect("diag", {"diagnostics", "git", "write"});
    // The tool's result travels as JSON inside a text, so it has to be parsed a second time.
    json facts = json::parse(text_of(call("diag", "server_facts")));
    EXPECT_EQ(facts["server"]["host"], "10.0.0.1");
    EXPECT_EQ(facts["server"]["environment"], "Produktion");
    EXPECT_EQ(json::parse(text_of(call("diag", "server_notes")))["notes"][0]["text"], "über VPN");

    connect("catalog", json::array());
    // The order matters, because the loops below pick by position: 0 to 4 are reads that are
    // allowed, 5 to 8 name tools this grant does not have, 9 and 10 reach a write tool with a
    // member it refuses.
    std::vector<json> answers = {call("diag", "server_notes"), call("diag", "server_reminders"),
                                 call("diag", "server_repositories"), call("catalog", "list_servers"),
                                 call("catalog", "server_details", {{"serverId", server_id_}}),
                                 // names of the application's own methods and of other scopes are no tools here
                                 call("diag", "reveal-credential", {{"id", 1}}), call("diag", "export-private-key"),
                                 call("diag", "list_servers"), call("catalog", "server_facts"),
                                 // the write tools refuse members that are not server facts
                                 call("diag", "propose_server_change", {{"changes", {{"keyId", "x"}}}}),
                                 call("diag", "propose_server_change", {{"changes", {{"secret", "x"}}}})};
    for (const auto& answer : answers) {
        // The whole answer is searched, not only the result's text, so that error messages and
        // structured content are covered too.
        std::string text = answer.dump();
        EXPECT_EQ(text.find(kSecretMarker), std::string::npos) << text;
        EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
    }
    // An unknown tool fails as a call, with ok false, while a write tool that refuses its
    // arguments returns a result marked isError.
    for (std::size_t i = 5; i < 9; ++i) EXPECT_FALSE(answers[i].value("ok", true)) << answers[i].dump();
    for (std::size_t i = 9; i < answers.size(); ++i) EXPECT_EQ(answers[i]["result"]["isError"], true);
    // A refused proposal must leave nothing behind for the user to approve.
    EXPECT_TRUE(broker_status()["pending"].empty());

    // The token is in the configuration only: never in a log, the status or standard error.
    std::string token = granted["configuration"]["mcpServers"].begin().value()["env"]["TRELVIK_MCP_TOKEN"];
    // Makes sure the real token is in hand; searching for anything else would let the checks below
    // pass without meaning.
    ASSERT_EQ(token.size(), 64u);
    json closed = client_->run({{"op", "close"}, {"session", "diag"}});
    EXPECT_EQ(closed.value("stderr", "").find(token), std::string::npos);
    EXPECT_EQ(backend_->result("status").dump().find(token), std::string::npos);
    EXPECT_EQ(backend_->result("snapshot").dump().find(token), std::string::npos);
    EXPECT_EQ(read_text(stderr_path()).find(token), std::string::npos);
}

TEST_F(McpClient, AProposedChangeWaitsForTheUserAndApproveDecidesIt) {
    connect("w", {"diagnostics", "write"});
    // send() and not call(): the answer comes only after the approval further down.
    const std::string waiting = client_->send({{"op", "call"},
                                               {"session", "w"},
                                               {"name", "propose_server_change"},
                                               {"arguments", {{"changes", {{"host", "10.0.0.9"}}}}}});
    json pending = wait_pending();
    EXPECT_EQ(pending["kind"], "catalog");
    EXPECT_EQ(pending["label"], "Codex");
    EXPECT_EQ(pending["serverId"], server_id_);
    // The proposal carries the end of its grant, 15 minutes or 900 seconds from now, and not a
    // time limit of its own.
    EXPECT_EQ(pending["expires"], now_ + 15 * 60);
    EXPECT_NE(pending["command"].get<std::string>().find("host: „10.0.0.1“ → „10.0.0.9“"), std::string::npos)
        << pending["command"];
    EXPECT_EQ(server()["host"], "10.0.0.1");  // nothing applied while it waits

    backend_->result("approve", {{"allow", true}, {"id", pending["id"]}});
    json applied = client_->answer(waiting);
    ASSERT_TRUE(applied.value("ok", false)) << applied.dump();
    EXPECT_EQ(applied["result"]["isError"], false);
    EXPECT_EQ(server()["host"], "10.0.0.9");
    EXPECT_TRUE(broker_status()["pending"].empty());
    // One answer per proposal: the approval is used up.
    EXPECT_NE(backend_->error("approve", {{"allow", true}, {"id", pending["id"]}}).find("nicht mehr offen"),
              std::string::npos);

    const std::string refused_call = client_->send(
        {{"op", "call"}, {"session", "w"}, {"name", "propose_note"}, {"arguments", {{"title", "Neu"}, {"text", "x"}}}});
    // The list was empty before this call, so what is waiting now can only be the new note.
    pending = wait_pending();
    backend_->result("approve", {{"allow", false}, {"id", pending["id"]}});
    json refused = client_->answer(refused_call);
    // A "no" from the user is a result marked isError, not a failed call, so the session stays
    // usable.
    EXPECT_EQ(refused["result"]["isError"], true);
    EXPECT_NE(text_of(refused).find("abgelehnt"), std::string::npos);
    // Still the one note the server had from the start.
    EXPECT_EQ(server()["notes"].size(), 1u);

    json audit = backend_->result("snapshot")["audit"];
    ASSERT_GE(audit.size(), 2u);
    EXPECT_EQ(audit[0]["result"], "abgelehnt");  // newest first
    EXPECT_EQ(audit[0]["client"], "Codex");
    EXPECT_EQ(audit[0]["serverId"], server_id_);
}

// The forgery an outside tester sent: a value that prints a fake "host" line at the top
// and pushes the real change of the host a dozen lines down. The preview keeps the value
// on its own line and lists the real change in the fields' fixed order.
TEST_F(McpClient, AValueCannotForgeALineOfTheApprovalPreview) {
    connect("w", {"write"});
    // Closes the quotation early, adds a line that looks like an unchanged host, and then twelve
    // line breaks to push the rest out of sight.
    const std::string forged = "Test“\n  host: „10.1.2.3“ → „10.1.2.3“" + std::string(12, '\n');
    const std::string waiting =
        client_->send({{"op", "call"},
                       {"session", "w"},
                       {"name", "propose_server_change"},
                       {"arguments", {{"changes", {{"environment", forged}, {"host", "203.0.113.66"}}}}}});
    json pending = wait_pending();
    // All 13 line breaks of the value appear as a backslash and an "n", so it stays on one line.
    // The host comes first although environment was sent first.
    EXPECT_EQ(pending["command"],
              "Server „web01“ ändern:\n"
              "  host: „10.0.0.1“ → „203.0.113.66“\n"
              "  environment: „Produktion“ → „Test“\\n  host: „10.1.2.3“ → „10.1.2.3“"
              "\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n“\n");
    backend_->result("approve", {{"allow", true}, {"id", pending["id"]}});
    EXPECT_EQ(client_->answer(waiting)["result"]["isError"], false);
    EXPECT_EQ(server()["environment"], forged);  // what the user approved is stored as sent
    EXPECT_EQ(server()["host"], "203.0.113.66");
}

TEST_F(McpClient, ImportsThroughTheInventoryGrantOnlyAfterApproval) {
    connect("c", json::array());
    // The first entry has no id and becomes a new server; the second names an existing server by
    // its id and changes only the role.
    json servers = {{{"name", "db02"}, {"host", "10.0.0.5"}, {"notes", {{{"title", "Backup"}, {"text", "nachts"}}}}},
                    {{"id", server_id_}, {"role", "Web"}}};
    const std::string waiting = client_->send(
        {{"op", "call"}, {"session", "c"}, {"name", "propose_import"}, {"arguments", {{"servers", servers}}}});
    json pending = wait_pending();
    EXPECT_FALSE(pending.contains("serverId"));  // the inventory management
    std::string preview = pending["command"];
    EXPECT_NE(preview.find("Neuer Server „db02“"), std::string::npos) << preview;
    EXPECT_NE(preview.find("role: „“ → „Web“"), std::string::npos) << preview;
    // Until the approval there is still just the one server.
    EXPECT_EQ(backend_->result("snapshot")["servers"].size(), 1u);

    backend_->result("approve", {{"allow", true}, {"id", pending["id"]}});
    EXPECT_EQ(client_->answer(waiting)["result"]["isError"], false);
    json state = backend_->result("snapshot");
    ASSERT_EQ(state["servers"].size(), 2u);
    // The new server is added behind the existing one.
    EXPECT_EQ(state["servers"][1]["name"], "db02");
    EXPECT_EQ(state["servers"][1]["notes"][0]["text"], "nachts");
    EXPECT_EQ(server()["role"], "Web");
}

// Every way a grant ends: the next call fails with the reason, and a change that was
// waiting is answered and leaves the list.
TEST_F(McpClient, CallsFailAfterRevokeExpiryAndLock) {
    // The function ends the grant in one particular way; the reason is a part of the text that
    // both the waiting and the next call must then carry.
    struct Case {
        const char* name;
        std::function<void(const json& grant)> end;
        const char* reason;
    } cases[] = {
        {"revoke",
         [this](const json& g) {
             backend_->result("revoke", {{"id", g["id"]}});
         },
         "widerrufen"},
        {"expiry", [this](const json&) { set_clock(now_ + 60); }, "abgelaufen"},
        {"lock", [this](const json&) { backend_->result("lock"); }, "gesperrt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json granted = connect(c.name, {"diagnostics", "write"}, 1);
        EXPECT_TRUE(call(c.name, "server_facts").value("ok", false));
        const std::string waiting = client_->send({{"op", "call"},
                                                   {"session", c.name},
                                                   {"name", "propose_note"},
                                                   {"arguments", {{"title", "t"}, {"text", "x"}}}});
        // Without this wait the grant could end before the proposal was held, and the test would
        // miss the case of a waiting change.
        wait_pending();
        // A call that works this late shows that the failure below comes from the ending and not
        // from the time already passed.
        set_clock(now_ + 59);  // one second of the minute left
        EXPECT_TRUE(call(c.name, "server_facts").value("ok", false));

        c.end(granted);
        json ended = client_->answer(waiting);
        // Here the call itself fails, unlike a user's refusal, which comes back as a result with
        // isError.
        EXPECT_FALSE(ended.value("ok", true)) << ended.dump();
        EXPECT_NE(ended.value("error", "").find(c.reason), std::string::npos) << ended.dump();
        json after = call(c.name, "server_facts");
        EXPECT_FALSE(after.value("ok", true));
        EXPECT_EQ(after.value("code", 0), -32001);
        EXPECT_NE(after.value("error", "").find(c.reason), std::string::npos) << after.dump();

        // The status can be asked for in each of these cases, even after the lock, and lists
        // neither the grant nor its proposal.
        json broker = broker_status();
        EXPECT_TRUE(broker["pending"].empty());
        EXPECT_TRUE(broker["grants"].empty());
    }
}

}  // namespace
}  // namespace trelvik::testing
