// The broker's socket and "Trelvik.Backend --mcp" spoken to line by line: bad
// messages, wrong tokens, another user's process, no backend; and the grant methods
// around them ("grant" refusals, "mcp-test", "export-audit").
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>

#include "backend/broker/socket_server.hpp"

#include "tests/backend/broker/broker_fixture.hpp"
#include "tests/support/peers_required.hpp"
#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::testing {
namespace {

// The relay an MCP client would start, driven over its standard input and output.
class Relay {
public:
    // Takes command, socket and token from the configuration a grant returns, so the tests also
    // check that this configuration works. A non-empty override replaces just that one value,
    // which lets a test pair a real socket with a wrong token or the other way round.
    Relay(const json& configuration, const std::string& token_override = "", const std::string& socket_override = "") {
        // The first entry is taken whatever its key is; args[2] below is the socket path, so the
        // order of the arguments in the configuration matters here.
        const json entry = configuration["mcpServers"].begin().value();
        std::string exe = entry["command"];
        std::string socket = socket_override.empty() ? entry["args"][2].get<std::string>() : socket_override;
        std::string token =
            token_override.empty() ? entry["env"]["TRELVIK_MCP_TOKEN"].get<std::string>() : token_override;
        relay_ = test::Child({.argv = {exe, "--mcp", "--socket", socket},
                              .env = {{"TRELVIK_MCP_TOKEN", token}},
                              .in = test::Stream::pipe,
                              .out = test::Stream::pipe});
        // ASSERT macros return from the function and cannot be used in a constructor; the
        // exception ends the test before it talks to a relay that is not there.
        if (!relay_.started()) throw std::runtime_error(relay_.error());
    }
    // Closing its input is how the relay learns that the client has left. It must then exit by
    // itself within 60 seconds, and the destructor waits for that, so at the end of a scope the
    // relay is gone.
    ~Relay() {
        relay_.close_in();
        if (!relay_.wait_until(test::deadline_in(std::chrono::seconds(60)))) ADD_FAILURE() << "the relay stayed";
    }

    void send(const std::string& line) {
        std::string text = line + "\n";
        // The line goes out in one write, and a short write counts as a failure. ASSERT only
        // leaves send(), so the calling test still goes on to read an answer.
        ASSERT_EQ(::write(relay_.in(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next line the relay writes.
    json next() {
        for (;;) {
            // Lines already received are handed out before anything new is read: one read may
            // bring several answers, and these wait in buffer_ for later calls.
            auto lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                // Parsing without exceptions turns a line that is not JSON into a discarded value,
                // so the caller's own comparison fails instead of the test being thrown out of its
                // loop.
                json line = json::parse(buffer_.substr(0, lf), nullptr, false);
                buffer_.erase(0, lf + 1);
                return line;
            }
            pollfd p{relay_.out(), POLLIN, 0};
            // The 30 seconds apply to each wait for more bytes, not to the whole line. A timeout
            // and a failed poll are reported alike.
            if (::poll(&p, 1, 30'000) <= 0) {
                ADD_FAILURE() << "the relay did not answer";
                return json();
            }
            char buf[4096];
            ssize_t n = ::read(relay_.out(), buf, sizeof buf);
            // 0 means the relay closed its output, a negative value that the read failed; part of
            // a line left in the buffer is not returned.
            if (n <= 0) {
                ADD_FAILURE() << "the relay ended";
                return json();
            }
            // A chunk may end in the middle of a line; the loop then searches the joined text
            // again.
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Returns the next line whatever it answers. If an earlier request is still unanswered its
    // reply comes out here, which is why tests compare the id.
    json request(const json& message) {
        send(message.dump());
        return next();
    }

private:
    test::Child relay_;
    std::string buffer_;
};

json rpc(int id, const std::string& method, const json& params = json::object()) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

// The first message of an MCP session. The version named here is an older one than mcp-test
// negotiates, and the broker is expected to answer with the same one.
json initialize(int id) {
    return rpc(id, "initialize",
               {{"protocolVersion", "2025-06-18"},
                {"capabilities", json::object()},
                {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
}

using BrokerSocket = BrokerFixture;

TEST_F(BrokerSocket, MalformedMessagesGetJsonRpcErrorsAndTheSessionGoesOn) {
    json granted = grant({"diagnostics"});
    Relay relay(granted["configuration"]);
    EXPECT_EQ(relay.request(initialize(1))["result"]["protocolVersion"], "2025-06-18");
    // The codes are those of JSON-RPC: -32700 for text that does not parse, -32600 for JSON that
    // is no valid request, -32601 for an unknown method, -32602 for bad parameters. So "[1,2,3]"
    // gives -32600, since it parses but is no request object, and a tool name that is not offered
    // counts as a bad parameter of tools/call. The 200 nested brackets are well-formed JSON too
    // and must be refused as a request.
    struct Case {
        std::string line;
        int code;
    } cases[] = {
        {"das ist kein JSON", -32700},
        {"{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":", -32700},
        {"[1,2,3]", -32600},
        {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", -32600},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", -32600},
        {R"({"jsonrpc":"2.0","id":4,"method":7})", -32600},
        {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":[1]})", -32602},
        {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"reveal-credential"}})", -32602},
        {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})", -32601},
        {std::string(200, '[') + std::string(200, ']'), -32600},
    };
    // All lines go through one relay, so each case also shows that the one before it left the
    // session usable.
    for (const auto& c : cases) {
        relay.send(c.line);
        json reply = relay.next();
        EXPECT_EQ(reply["jsonrpc"], "2.0") << c.line;
        EXPECT_EQ(reply["error"]["code"], c.code) << c.line << " → " << reply.dump();
    }
    // A notification gets no answer: the next line answers the ping after it.
    relay.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(relay.request(rpc(8, "ping"))["id"], 8);
    // A real tool call at the end shows that the session kept its grant through all the errors,
    // not merely that it still answers pings.
    json facts = relay.request(rpc(9, "tools/call", {{"name", "server_facts"}, {"arguments", json::object()}}));
    EXPECT_EQ(facts["result"]["structuredContent"]["server"]["name"], "web01");
}

TEST_F(BrokerSocket, OnlyAValidTokenOpensASessionAndTheBrokerStaysUp) {
    json granted = grant({"diagnostics"});
    // The last of these holds quotes and braces. Put unescaped into {"token":"..."} it would end
    // the string early, so it must travel as plain data and be refused like the others.
    for (const std::string& wrong : {std::string(64, '0'), std::string("kurz"), std::string("\"}{\"token")}) {
        // Every wrong token gets a relay of its own, which has exited before the next one starts.
        Relay relay(granted["configuration"], wrong);
        json reply = relay.request(initialize(1));
        EXPECT_EQ(reply["error"]["code"], -32001) << wrong;
        EXPECT_NE(reply["error"]["message"].get<std::string>().find("ungültig"), std::string::npos);
    }
    // The same grant still opens a session after three refusals, so failed attempts do not use it
    // up.
    Relay relay(granted["configuration"]);
    EXPECT_TRUE(relay.request(initialize(1)).contains("result"));

    // The socket is the user's own, in a folder closed to others.
    std::filesystem::path socket = granted["configuration"]["mcpServers"].begin().value()["args"][2].get<std::string>();
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask leaves only the permission bits: 0600 lets just the owner connect, and 0700 on the
    // folder keeps others from reaching the path at all.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BrokerSocket, WithoutABrokerEveryRequestFailsClearly) {
    json granted = grant({"diagnostics"});
    // The token is right and only the path leads nowhere, so the error can come from nothing but
    // the failed connection.
    Relay relay(granted["configuration"], "", (runtime_ / "trelvik-pro/nicht-da.sock").string());
    json reply = relay.request(initialize(1));
    EXPECT_EQ(reply["error"]["code"], -32001);
    EXPECT_NE(reply["error"]["message"].get<std::string>().find("nicht erreichbar"), std::string::npos);
    // A second request gets its own error, so the relay stays and keeps answering after the first
    // failure instead of leaving the client without a reply.
    EXPECT_EQ(relay.request(rpc(2, "tools/list"))["error"]["code"], -32001);
}

// Another user's process that reaches the socket (its folders opened up here on
// purpose) is turned away even with the right token; the same script as our own user
// gets in, so the refusal is the peer check's.
TEST_F(BrokerSocket, AnotherUsersProcessIsRefused) {
    // Only a privileged process can take on another user id, which setpriv does below.
    TRELVIK_REQUIRE_PEER(::geteuid() == 0, "needs root to run a process as another user (CI runs as root)");
    // Debian's own python3: one on root's PATH may sit where the other user cannot go.
    TRELVIK_REQUIRE_PEER(
        test::run_process({"setpriv", "--version"}).exit_code == 0 && std::filesystem::exists("/usr/bin/python3"),
        "setpriv or /usr/bin/python3 missing");
    json granted = grant({"diagnostics"});
    const json entry = granted["configuration"]["mcpServers"].begin().value();
    std::filesystem::path socket = entry["args"][2].get<std::string>();
    // Connecting to a Unix socket needs search permission on the folders of its path and write
    // permission on the socket itself. With both given to everyone, file permissions can no longer
    // be what stops the other user.
    for (const auto& dir : {dir_.path(), runtime_, socket.parent_path()}) ::chmod(dir.c_str(), 0755);
    ::chmod(socket.c_str(), 0666);

    auto script = dir_.path() / "hello.py";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it runs; the mode set afterwards lets the other user read it.
    std::ofstream(script) << "import os, socket, sys\n"
                             "s = socket.socket(socket.AF_UNIX)\n"
                             "s.connect(sys.argv[1])\n"
                             "try:\n"
                             "    s.sendall(('{\"token\":\"' + os.environ['TOKEN'] + '\"}\\n').encode())\n"
                             "    answer = s.recv(4096).decode().strip()\n"
                             "except (ConnectionResetError, BrokenPipeError):\n"
                             "    answer = ''  # turned away before or after the token went out\n"
                             "print(answer or 'closed')\n";
    ::chmod(script.c_str(), 0644);
    // What the script prints, run after the command prefix `as`.
    auto run = [&](std::vector<std::string> as) {
        // `as` is a copy that grows into the full command line. With an empty prefix the script
        // runs as the test's own user.
        as.insert(as.end(), {"/usr/bin/python3", script.string(), socket.string()});
        const test::ProcessResult said =
            test::run_process({.argv = as, .env = {{"TOKEN", entry["env"]["TRELVIK_MCP_TOKEN"].get<std::string>()}}});
        // Error output is joined on, so a Python traceback shows up in the comparison instead of
        // passing as an empty answer.
        return said.out + said.err;
    };
    // The script prints "closed" both for an end of stream and for a reset, since either can
    // happen depending on when the broker hangs up. Clearing the groups keeps the process from
    // holding on to root's supplementary ones.
    EXPECT_EQ(run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}), "closed\n");
    // A closed connection alone could have other causes; the backend's log line ties it to the
    // user check.
    EXPECT_NE(read_text(stderr_path()).find("anderen Benutzers abgewiesen"), std::string::npos);
    EXPECT_EQ(run({}), "{\"ok\":true}\n");
}

// The user approves what the preview showed: a server changed since then is not
// overwritten, and the client hears that nothing was saved.
TEST_F(BrokerSocket, AnApprovalOfAStalePreviewSavesNothing) {
    // The "write" scope is asked for in addition, as this test proposes a change and does not only
    // read.
    json granted = grant({"diagnostics", "write"});
    Relay relay(granted["configuration"]);
    relay.request(initialize(1));
    // Sent without waiting for a reply: the answer to this call is due only after the user has
    // decided, so request() would block here.
    relay.send(
        rpc(2, "tools/call", {{"name", "propose_server_change"}, {"arguments", {{"changes", {{"host", "10.0.0.9"}}}}}})
            .dump());
    json pending = wait_pending();
    // The change must come after the proposal is pending, or the preview would already show the
    // new host and not be stale.
    json changed = server();
    changed["host"] = "10.0.0.7";
    backend_->result("save-server", stamped(*backend_, {{"server", changed}}));
    // Even with allow set to true the approval has to fail; error() gives the text the user would
    // read.
    std::string error = backend_->error("approve", {{"allow", true}, {"id", pending["id"]}});
    EXPECT_NE(error.find("seit dem Vorschlag geändert"), std::string::npos) << error;
    EXPECT_EQ(server()["host"], "10.0.0.7");
    json answer = relay.next();
    EXPECT_EQ(answer["id"], 2);
    // The failure is a tool result with isError set, not a JSON-RPC error: the request itself was
    // valid and is answered under its own id.
    EXPECT_EQ(answer["result"]["isError"], true);
    EXPECT_NE(answer.dump().find("nicht gespeichert"), std::string::npos) << answer.dump();
    EXPECT_TRUE(broker_status()["pending"].empty());
}

// A client that stops waiting withdraws its proposal at once: from the moment its
// cancellation is read, the proposal cannot be approved and the user reads why; the
// cancelled request gets no answer. A client that leaves withdraws its proposals too.
TEST_F(BrokerSocket, ACancelledOrAbandonedProposalCannotBeApproved) {
    json granted = grant({"diagnostics", "write"});
    // Declared outside the block because the id is needed once the relay is gone.
    json left;
    {
        Relay relay(granted["configuration"]);
        relay.request(initialize(1));
        relay.send(
            rpc(2, "tools/call", {{"name", "propose_note"}, {"arguments", {{"title", "t"}, {"text", "x"}}}}).dump());
        json pending = wait_pending();
        relay.send(
            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2,"reason":"timeout"}})");
        // Messages of a connection are read in order: once the ping is answered, the
        // cancellation was read.
        EXPECT_EQ(relay.request(rpc(3, "ping"))["id"], 3);
        EXPECT_TRUE(broker_status()["pending"].empty());
        EXPECT_NE(backend_->error("approve", {{"allow", true}, {"id", pending["id"]}}).find("zurückgezogen"),
                  std::string::npos);
        // A late answer to request 2 would be the next line in the buffer and show up here in
        // place of id 4.
        EXPECT_EQ(relay.request(rpc(4, "ping"))["id"], 4) << "the cancelled request got an answer";
        // The one note is the fixture's own; a second would mean that the withdrawn proposal was
        // saved.
        EXPECT_EQ(server()["notes"].size(), 1u);

        // This second proposal is left open on purpose, so that the relay's destructor leaves it
        // behind.
        relay.send(
            rpc(5, "tools/call", {{"name", "propose_note"}, {"arguments", {{"title", "t"}, {"text", "y"}}}}).dump());
        left = wait_pending();
    }  // the client leaves
    // No ping can mark the moment here, as the connection is gone. The broker notices its end in
    // its own time, so the test has to poll.
    ASSERT_TRUE(test::wait_until(test::deadline_in(std::chrono::seconds(30)),
                                 [&] { return broker_status()["pending"].empty(); }));
    EXPECT_NE(backend_->error("approve", {{"allow", true}, {"id", left["id"]}}).find("zurückgezogen"),
              std::string::npos);
    EXPECT_EQ(server()["notes"].size(), 1u);
}

// Every call, a read too, adds one entry to the access log, and the journal takes just
// that entry, however long the log is; the log reads newest first, also after reopening.
TEST_F(BrokerSocket, AnAccessLogEntryCostsTheJournalWhatItAdds) {
    json granted = grant({"diagnostics"});
    Relay relay(granted["configuration"]);
    relay.request(initialize(1));
    // The log must be long enough for a complete rewrite to stand out against the 2048 bytes
    // allowed for one entry below.
    constexpr int kCalls = 300;
    // All calls are sent before the first answer is read. The second loop then expects the ids 10
    // to 309 in the order sent.
    for (int i = 0; i < kCalls; ++i) relay.send(rpc(10 + i, "tools/call", {{"name", "server_facts"}}).dump());
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(relay.next()["id"], 10 + i);
    const auto journal = dir_.path() / "data" / "vault.journal";
    std::uintmax_t grown = 0;
    // A compaction in between starts a new journal: measured again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto before = std::filesystem::file_size(journal);
        // The size is taken again only after the answer has arrived, so the entry for this call is
        // expected to be in the journal by then.
        EXPECT_EQ(relay.request(rpc(1000 + attempt, "tools/call", {{"name", "server_notes"}}))["id"], 1000 + attempt);
        const auto after = std::filesystem::file_size(journal);
        // A smaller file means the journal was started anew, and the difference would wrap around
        // in the unsigned type. If this happens three times, grown stays 0 and the check after the
        // loop fails.
        if (after < before) continue;
        grown = after - before;
        break;
    }
    EXPECT_GT(grown, 0u);
    EXPECT_LT(grown, 2048u) << "a read rewrote the access log";

    json audit = backend_->result("snapshot")["audit"];
    // 300 calls of server_facts, at least one of server_notes and the grant itself make 302;
    // repeated measurements add more, hence "at least".
    ASSERT_GE(audit.size(), kCalls + 2u);
    EXPECT_EQ(audit[0]["action"], "server_notes");
    EXPECT_EQ(audit[1]["action"], "server_facts");
    // The grant was recorded before any call, so it is the oldest entry and stands last.
    EXPECT_EQ(audit.back()["action"], "Freigabe erteilt");
    backend_->result("lock");
    backend_->result("unlock", {{"create", false}, {"password", kPass}});
    // The whole list is compared, so entries, their order and their fields must all survive
    // locking and unlocking.
    EXPECT_EQ(backend_->result("snapshot")["audit"], audit);
}

// A raw connection to the broker's socket that has sent the token: its descriptor and
// the broker's answer to the token.
std::pair<int, std::string> say_hello(const std::string& socket_path, const std::string& token) {
    // The caller owns the descriptor and has to close it whatever the answer says, also when the
    // connection failed.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf cuts a path that is too long for sun_path and still ends it with a zero, so the
    // field is never overrun; connect then fails on the shortened path.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {fd, "not connected"};
    // It is sent with MSG_NOSIGNAL: writing to a connection the broker has already closed would
    // otherwise raise SIGPIPE and end the whole test program.
    const std::string hello = "{\"token\":\"" + token + "\"}\n";
    // A connection turned away may be closed before the token goes out; its answer is read all the same.
    [[maybe_unused]] auto sent = ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    std::string line;
    char c = 0;
    // The answer is read byte by byte up to its newline, so nothing that follows is taken from the
    // stream. On a timeout of 30 seconds or a closed connection, what has arrived so far is
    // returned.
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 30'000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return {fd, line};
}

// Connections are bounded, whatever clients open: past the limit a client hears why at
// once, and a place that frees up takes the next one.
TEST_F(BrokerSocket, ConnectionsAreBoundedAndTheOneTooManyHearsWhy) {
    json granted = grant({"diagnostics"});
    const json entry = granted["configuration"]["mcpServers"].begin().value();
    const std::string socket = entry["args"][2];
    const std::string token = entry["env"]["TRELVIK_MCP_TOKEN"];
    std::vector<int> held;
    // The descriptors are kept open, since closing one would free its place and the limit would
    // never be reached.
    for (std::size_t i = 0; i < backend::kMaxConnections; ++i) {
        auto [fd, answer] = say_hello(socket, token);
        EXPECT_EQ(answer, R"({"ok":true})") << i;
        held.push_back(fd);
    }
    // With kMaxConnections held, this is the first one too many. Its token is valid, so only the
    // limit can be the reason for the refusal.
    auto [extra, refused] = say_hello(socket, token);
    ::close(extra);
    EXPECT_NE(refused.find("Zu viele gleichzeitige MCP-Verbindungen"), std::string::npos) << refused;

    ::close(held.back());
    held.pop_back();
    std::string answer;
    // The broker sees the closed connection with some delay, so one attempt could still be
    // refused. Each refused attempt closes its own descriptor; the accepted one joins the held
    // ones and is closed with them.
    test::wait_until(test::deadline_in(std::chrono::seconds(30)), [&] {
        auto [fd, said] = say_hello(socket, token);
        answer = said;
        if (answer == R"({"ok":true})") held.push_back(fd);
        else ::close(fd);
        return answer == R"({"ok":true})";
    });
    // The result of the wait is not used; this comparison shows the last answer when no place
    // became free.
    EXPECT_EQ(answer, R"({"ok":true})");
    for (int fd : held) ::close(fd);
}

TEST_F(BrokerSocket, AStoreSwitchEndsTheGrants) {
    json granted = grant({"diagnostics"});
    Relay relay(granted["configuration"]);
    relay.request(initialize(1));
    // The session is opened before the switch, so the test covers a connection already in use and
    // not just a new one.
    backend_->result("team-select", {{"id", "local"}, {"offline", false}});
    EXPECT_TRUE(broker_status()["grants"].empty());
    json reply = relay.request(rpc(2, "tools/call", {{"name", "server_facts"}}));
    // The code is the same as for a wrong token; only the message tells the client that the store
    // was switched.
    EXPECT_EQ(reply["error"]["code"], -32001);
    EXPECT_NE(reply["error"]["message"].get<std::string>().find("gewechselt"), std::string::npos) << reply.dump();
}

TEST_F(BrokerSocket, GrantRefusesWhatItCannotHonour) {
    // `error` is a part of the expected message, not the whole text.
    struct Case {
        const char* method;
        json args;
        const char* error;
    } cases[] = {
        {"grant",
         {{"serverId", "gibt-es-nicht"}, {"label", "Codex"}, {"minutes", 15}, {"scopes", {"diagnostics"}}},
         "nicht gefunden"},
        {"grant", {{"label", "Codex"}, {"minutes", 0}, {"scopes", {"diagnostics"}}}, "1 bis 60"},
        {"grant", {{"label", "Codex"}, {"minutes", 61}, {"scopes", {"diagnostics"}}}, "1 bis 60"},
        {"grant", {{"label", "Codex"}, {"minutes", 15}, {"scopes", json::array()}}, "Umfang"},
        {"grant", {{"label", "Codex"}, {"minutes", 15}, {"scopes", {"catalog"}}}, "unbekannter Umfang"},
        {"grant", {{"label", " "}, {"minutes", 15}, {"scopes", {"diagnostics"}}}, "KI-Clients"},
        {"grant-catalog", {{"label", "Codex"}, {"minutes", 90}}, "1 bis 60"},
        {"approve", {{"allow", true}, {"id", "approval-unbekannt"}}, "nicht mehr offen"},
        {"revoke", {{"id", "grant-unbekannt"}}, "besteht nicht mehr"},
        {"mcp-test", {{"id", "grant-unbekannt"}}, "besteht nicht mehr"},
    };
    // Each case is copied because the next line may add to its arguments.
    for (auto c : cases) {
        // Rows without a serverId get the real one, so a missing server cannot hide the refusal
        // under test. The first row brings its own unknown id and keeps it.
        if (std::string(c.method) == "grant" && !c.args.contains("serverId")) c.args["serverId"] = server_id_;
        std::string error = backend_->error(c.method, c.args);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.method << " " << c.args.dump() << ": " << error;
    }
    // No refused call may leave a grant behind, not even a partly built one.
    EXPECT_TRUE(broker_status()["grants"].empty());

    // Without the session's runtime folder there is nowhere to put a private socket.
    TempDir other;
    BackendProcess plain({other.path(), {{"XDG_RUNTIME_DIR", ""}}});
    // The second backend gets a store as well, so that the missing runtime folder is the only
    // thing left to complain about.
    create_store(plain);
    std::string error = plain.error("grant-catalog", {{"label", "Codex"}, {"minutes", 15}});
    EXPECT_NE(error.find("XDG_RUNTIME_DIR"), std::string::npos) << error;
}

TEST_F(BrokerSocket, McpTestRunsTheHandshakeThroughTheBroker) {
    // Two scopes are granted so that the tool list below has to combine them.
    json granted = grant({"diagnostics", "git"});
    json found = backend_->result("mcp-test", {{"id", granted["id"]}});
    EXPECT_EQ(found["ok"], true);
    EXPECT_EQ(found["protocolVersion"], "2025-11-25");
    // The order counts too, as JSON arrays are compared element by element. No tool that proposes
    // changes may appear, since "write" was not granted.
    EXPECT_EQ(found["tools"], json({"server_facts", "server_notes", "server_reminders", "server_repositories"}));
    EXPECT_EQ(found["socket"], granted["configuration"]["mcpServers"].begin().value()["args"][2]);
    // After this the id gives the same error as one that never existed.
    backend_->result("revoke", {{"id", granted["id"]}});
    EXPECT_NE(backend_->error("mcp-test", {{"id", granted["id"]}}).find("besteht nicht mehr"), std::string::npos);
}

TEST_F(BrokerSocket, ExportAuditWritesTheWholeLogOrOneServersPart) {
    json granted = grant({"diagnostics"});
    // This grant belongs to no server. Its entry must appear in the full export and be missing
    // from the server's own.
    backend_->result("grant-catalog", {{"label", "Claude Code"}, {"minutes", 5}});
    {
        Relay relay(granted["configuration"]);
        relay.request(initialize(1));
        relay.request(rpc(2, "tools/call", {{"name", "server_facts"}}));
    }
    auto all = dir_.path() / "alle.json";
    auto one = dir_.path() / "server.json";
    backend_->result("export-audit", {{"path", all.string()}, {"id", ""}});
    backend_->result("export-audit", {{"path", one.string()}, {"id", server_id_}});
    json everything = json::parse(read_text(all));
    json mine = json::parse(read_text(one));
    // The two grants and the one tool call make three entries; opening the session with initialize
    // adds none.
    ASSERT_EQ(everything.size(), 3u);  // newest first
    EXPECT_EQ(everything[0]["action"], "server_facts");
    EXPECT_EQ(everything[0]["result"], "gelesen");
    EXPECT_EQ(everything[0]["grant"], granted["id"]);
    EXPECT_EQ(everything[1]["client"], "Claude Code");
    EXPECT_FALSE(everything[1].contains("serverId"));
    // The log names the scopes as the grants page does, never by their keys.
    EXPECT_EQ(everything[1]["action"], "Freigabe erteilt");
    // The minutes come from the calls above: 5 was given for the catalog grant, while 15 is the
    // default of grant().
    EXPECT_EQ(everything[1]["result"], "Umfang: Bestandsverwaltung, 5 min");
    EXPECT_EQ(everything[2]["result"], "Umfang: Diagnose, 15 min");
    // The tool call and the first grant remain, 3 - 1 = 2.
    EXPECT_EQ(mine.size(), 2u);
    for (const auto& e : mine) EXPECT_EQ(e["serverId"], server_id_);
    // The file and the state shown to the user hold the same entries in the same order.
    EXPECT_EQ(everything, backend_->result("snapshot")["audit"]);
    struct stat st {};
    ASSERT_EQ(::stat(all.c_str(), &st), 0);
    // The exported log is readable by its owner alone, like the socket.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The backend is a process of its own, so a relative path would depend on its working folder
    // and not on the caller's; it is refused instead.
    EXPECT_NE(backend_->error("export-audit", {{"path", "relativ.json"}, {"id", ""}}).find("vollständigem Pfad"),
              std::string::npos);
}

}  // namespace
}  // namespace trelvik::testing
