/*
 * Sends requests through the App of the fixture and reads what reached the log, to pin down what
 * happens to a request on its way out. A write gets the contextId and baseRevision of the current
 * state, or is refused with a message while can_write() is false; a read passes with its arguments
 * unchanged. A method that was sent stays in conn.in_flight until its reply is pushed and drained,
 * and a second request for it is dropped meanwhile. Tests that repeat a method therefore answer it
 * or clear in_flight between rounds.
 */
#include "app/request_gate.hpp"

#include "app_fixture.hpp"

#include <set>

#include "lib/wire/methods.hpp"

namespace trelvik::testing {
namespace {

// Kept by hand and compared below with the wire table in both directions, so a write added to or
// removed from that table must be changed here too, along with the count of 29.
const char* const kWrites[] = {
    "save-server",
    "archive-server",
    "favorite",
    "save-vnc-profile",
    "import-ssh",
    "apply-import",
    "save-template",
    "delete-template",
    "save-credential",
    "delete-credential",
    "save-key",
    "generate-key",
    "import-key",
    "delete-key",
    "rotate-key",
    "archive-key",
    "assign-key",
    "save-note",
    "archive-note",
    "attach",
    "remove-attachment",
    "save-repository",
    "remove-repository",
    "save-reminder",
    "complete-reminder",
    "delete-reminder",
    "team-invite",
    "team-revoke-member",
    "team-cancel-invitation",
};
// The last two entries are near misses: "save" is only the start of a write's name and
// "save-server " has a trailing space. Both must count as reads, so the lookup has to match the
// whole name exactly.
const char* const kReads[] = {"snapshot",    "reveal-credential",
                              "team-select", "team-edit-begin",
                              "team-remove", "save-settings",
                              "backup",      "export-server",
                              "ssh-io",      "lock",
                              "save",        "save-server "};

class RequestGate : public AppFixture {};

TEST_F(RequestGate, EveryWriteIsStampedWithContextAndRevision) {
    unlock(sample_state({{"id", "team-1"}, {"revision", 41}}));
    for (const char* method : kWrites) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(is_write_method(method));
        log->sent.clear();
        app->request(method, {{"id", "x"}});
        ASSERT_EQ(log->sent.size(), 1u);
        EXPECT_EQ(last_sent().args, json({{"id", "x"}, {"contextId", "team-1"}, {"baseRevision", 41}}));
        // The route carries the generation of the connection, by which a reply can be matched to
        // the connection that asked.
        EXPECT_EQ(last_sent().route.generation, app->conn.generation);
    }
    EXPECT_EQ(std::size(kWrites), 29u);
}

TEST_F(RequestGate, EveryWriteIsRefusedInAReadOnlyStoreAndNothingIsSent) {
    unlock(sample_state({{"id", "team-1"}, {"readOnly", true}}));
    for (const char* method : kWrites) {
        SCOPED_TRACE(method);
        app->error_message.clear();
        // Naming the context in the arguments does not get a write past the refusal.
        app->request(method, {{"contextId", "team-1"}});
        EXPECT_EQ(app->error_message, kReadOnlyMessage);
        // A refused write must not be marked as under way: no reply would ever come to free the
        // method, and it would stay blocked once the store is writable again.
        EXPECT_EQ(app->conn.in_flight.count(method), 0u);
    }
    EXPECT_TRUE(log->sent.empty());
    EXPECT_FALSE(app->can_write());
}

// The App's own list of the writes it knows is exactly the set of methods the
// backend's table marks as writes: the gate stamps and refuses those and no other.
TEST_F(RequestGate, TheApplicationsWritesAreExactlyTheBackendsWrites) {
    std::set<std::string> backend_writes;
    for (const wire::MethodInfo& method : wire::kMethods)
        if (method.is_write()) backend_writes.insert(std::string(method.name));
    const std::set<std::string> app_writes(std::begin(kWrites), std::end(kWrites));
    EXPECT_EQ(app_writes, backend_writes);

    unlock(sample_state({{"id", "team-1"}, {"readOnly", true}}));
    for (const wire::MethodInfo& method : wire::kMethods) {
        const std::string name(method.name);
        SCOPED_TRACE(name);
        // Both are reset so that neither an earlier message nor a method still under way can
        // decide the result of this round.
        app->error_message.clear();
        app->conn.in_flight.clear();
        app->request(name, json::object());
        EXPECT_EQ(app->error_message == kReadOnlyMessage, backend_writes.count(name) == 1);
    }
}

TEST_F(RequestGate, ReadsPassUnchangedAlsoInAReadOnlyStore) {
    unlock(sample_state({{"id", "team-1"}, {"readOnly", true}, {"revision", 3}}));
    for (const char* method : kReads) {
        SCOPED_TRACE(method);
        EXPECT_FALSE(is_write_method(method));
        log->sent.clear();
        app->request(method, {{"id", "x"}});
        ASSERT_EQ(log->sent.size(), 1u);
        // The state has an id and revision 3, but neither is added to a read.
        EXPECT_EQ(last_sent().args, json({{"id", "x"}}));
    }
    EXPECT_TRUE(app->error_message.empty());
}

TEST_F(RequestGate, StampTable) {
    struct Case {
        const char* name;
        json context;
        json params;
        json expected;
    };
    // The contextId is the state's id if that is a text with content, otherwise "local". The
    // baseRevision is the state's revision if that is an integer of at least 0, otherwise 0, so
    // -1, 2.5 and "3" all give 0. Arguments with their own contextId are left entirely alone: with
    // "b" given and the state at revision 9 of "a", no baseRevision is added, because 9 says
    // nothing about "b".
    const Case cases[] = {
        {"no id: local, no revision: 0", json::object(), json::object(), {{"contextId", "local"}, {"baseRevision", 0}}},
        {"empty id", {{"id", ""}, {"revision", 2}}, json::object(), {{"contextId", "local"}, {"baseRevision", 2}}},
        {"id not a text", {{"id", 5}, {"revision", 2}}, json::object(), {{"contextId", "local"}, {"baseRevision", 2}}},
        {"negative revision",
         {{"id", "a"}, {"revision", -1}},
         json::object(),
         {{"contextId", "a"}, {"baseRevision", 0}}},
        {"fractional revision",
         {{"id", "a"}, {"revision", 2.5}},
         json::object(),
         {{"contextId", "a"}, {"baseRevision", 0}}},
        {"text revision", {{"id", "a"}, {"revision", "3"}}, json::object(), {{"contextId", "a"}, {"baseRevision", 0}}},
        {"null params become an object",
         {{"id", "a"}, {"revision", 1}},
         nullptr,
         {{"contextId", "a"}, {"baseRevision", 1}}},
        {"own contextId keeps own revision",
         {{"id", "a"}, {"revision", 9}},
         {{"contextId", "b"}, {"baseRevision", 4}},
         {{"contextId", "b"}, {"baseRevision", 4}}},
        {"own contextId without revision stays so",
         {{"id", "a"}, {"revision", 9}},
         {{"contextId", "b"}},
         {{"contextId", "b"}}},
        {"members are kept",
         {{"id", "a"}, {"revision", 1}},
         {{"note", {{"title", "t"}}}},
         {{"note", {{"title", "t"}}}, {"contextId", "a"}, {"baseRevision", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlock(sample_state(c.context));
        app->dispatch_request("save-note", c.params);
        ASSERT_EQ(log->sent.size(), 1u);
        EXPECT_EQ(last_sent().args, c.expected);
        push_ok("save-note", nullptr);  // frees the method; its follow-ups are dropped below
        drain();
        app->conn.in_flight.clear();
        log->sent.clear();
    }
}

TEST_F(RequestGate, WritesAreRefusedWhileSwitchingAndUntilTheNextStateArrives) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; one with a
        // capture would not convert.
        void (*prepare)(App&);
    };
    const Case cases[] = {
        {"store switch", [](App& a) { a.conn.workspace_switching = true; }},
        {"after a reset", [](App& a) { a.reset_state(false); }},
        {"read-only context", [](App& a) { edit_state(a, [](json& s) { s["context"]["readOnly"] = true; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlock();
        c.prepare(*app);
        EXPECT_FALSE(app->can_write());
        app->request("save-server", {{"server", json::object()}});
        EXPECT_EQ(app->error_message, kReadOnlyMessage);
        EXPECT_TRUE(log->sent.empty());
        app->request("snapshot", json::object());  // reads still go out
        EXPECT_EQ(sent_methods(), std::vector<std::string>{"snapshot"});
        app->error_message.clear();
        // The first case raised this flag directly, so the test lowers it itself; the snapshot's
        // reply then brings a writable state, which ends the other two cases.
        app->conn.workspace_switching = false;
        push_ok("snapshot", sample_state());
        drain();
        EXPECT_TRUE(app->can_write());
        log->sent.clear();
    }
}

TEST_F(RequestGate, ReadOnlyNeedsTheBooleanTrue) {
    // The text "true" is not the boolean, so the store stays writable.
    unlock(sample_state({{"id", "local"}, {"readOnly", "true"}}));
    EXPECT_TRUE(app->can_write());
    app->request("favorite", {{"id", "s1"}});
    EXPECT_EQ(sent_methods(), std::vector<std::string>{"favorite"});
}

TEST_F(RequestGate, OneRequestPerMethodIsUnderWay) {
    unlock();
    app->request("snapshot", json::object());
    app->request("status", json::object());
    // The third and fourth requests repeat methods that are still unanswered and are dropped
    // without a message, leaving two of four sent.
    app->request("snapshot", json::object());
    app->request("status", json::object());
    EXPECT_EQ(take_sent(), (std::vector<std::string>{"snapshot", "status"}));

    push_ok("snapshot", sample_state());
    drain();
    app->request("snapshot", json::object());
    // Only snapshot was answered, so status is still blocked and is dropped again.
    app->request("status", json::object());
    EXPECT_EQ(take_sent(), std::vector<std::string>{"snapshot"});
}

TEST_F(RequestGate, WithoutABackendReadsVanishAndReadOnlyWritesStillExplainThemselves) {
    spawn_fails = true;
    // The fixture's first app is destroyed and the log emptied before the new one is made, so the
    // checks below see only the failed start. spawn_fails has to be set before make_app() for
    // that.
    app.reset();
    log->sent.clear();
    app = make_app();
    EXPECT_EQ(app->error_message, "Backend nicht gefunden");
    EXPECT_TRUE(log->sent.empty());
    EXPECT_TRUE(app->conn.in_flight.empty());

    app->error_message.clear();
    app->request("status", json::object());
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_TRUE(app->conn.in_flight.empty());

    // No backend can deliver a state, so it is applied directly. The read-only message still
    // appears, which shows that a write is checked for this even with no backend to send to.
    app->apply_workspace_state(sample_state({{"id", "x"}, {"readOnly", true}}));
    app->request("save-note", json::object());
    EXPECT_EQ(app->error_message, kReadOnlyMessage);
}

TEST_F(RequestGate, ClientRequestIdOnlyFromANonNegativeInteger) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> id;
    };
    // The cases are JSON text because the notation counts: 2.0 and 1e3 have whole values but are
    // read as floating-point numbers, so they give no id, while 0 is a valid one.
    const Case cases[] = {
        {R"({"requestId": 5})", 5},
        {R"({"requestId": 0})", 0},
        {R"({"requestId": -1})", std::nullopt},
        {R"({"requestId": 2.0})", std::nullopt},
        {R"({"requestId": 1e3})", std::nullopt},
        {R"({"requestId": "5"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    unlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json params = json::parse(c.text);
        app->request("generate-password", params);
        ASSERT_EQ(log->sent.size(), 1u);
        EXPECT_EQ(last_sent().route.request_id, c.id);
        EXPECT_EQ(last_sent().args, params);  // the member still goes out
        // No reply is pushed here, so without this the next case would find the method under way
        // and send nothing.
        app->conn.in_flight.clear();
        log->sent.clear();
    }
}

TEST_F(RequestGate, SelectedServerAndTargetLabel) {
    unlock();
    app->nav.select("s2");
    ASSERT_TRUE(app->selected_server());
    EXPECT_EQ((*app->selected_server())["name"], "beta");
    // The selection takes an id that no server has; the lookup in the state then finds nothing.
    app->nav.select("gone");
    EXPECT_FALSE(app->selected_server());

    EXPECT_EQ(app->target_label({{"serverId", "s1"}}), "alpha");
    // An id without a server in the state is shown as it is, while an empty, non-text or absent id
    // gives the general label.
    EXPECT_EQ(app->target_label({{"serverId", "deleted"}}), "deleted");
    EXPECT_EQ(app->target_label({{"serverId", ""}}), "Bestandsverwaltung");
    EXPECT_EQ(app->target_label({{"serverId", 3}}), "Bestandsverwaltung");
    EXPECT_EQ(app->target_label(json::object()), "Bestandsverwaltung");
    // A known server without a name gives an empty label; the fallback to the id is only for
    // servers not found.
    edit_state(*app, [&](json& s) { s["servers"][0].erase("name"); });
    EXPECT_EQ(app->target_label({{"serverId", "s1"}}), "");
}

}  // namespace
}  // namespace trelvik::testing
