// The real backend over pipes: store set-up and unlock, the lock, the protocol's
// refusals, and persistence across a restart.
#include <gtest/gtest.h>

#include <regex>

#include "tests/backend/support/backend_client.hpp"
#include "tests/support/process.hpp"

namespace trelvik::testing {
namespace {

// The one option the backend takes, and every other command line refused with the
// usage line before anything is touched. With no input the service ends at once.
TEST(BackendProgram, TakesOnlyOneDataDirectory) {
    TempDir dir;
    const std::string d = dir.path().string();
    const std::string exe = BackendProcess::program().string();
    // Each row is what follows the program name. A bare "--" is refused both before and after an
    // otherwise valid option, and so is the same directory given twice.
    const std::vector<std::vector<std::string>> refused = {
        {"--data-dir"},
        {"--data-dir", ""},
        {"--data-dir", d, "--data-dir", d},
        {"--data-dir", d, "extra"},
        {"extra"},
        {"--other"},
        {"-d", d},
        {"--data-dir", d, "--"},
        {"--", "--data-dir", d},
    };
    for (const auto& args : refused) {
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = test::run_process(argv);
        EXPECT_EQ(result.exit_code, 2) << args.size();
        EXPECT_EQ(result.err, "Aufruf: Trelvik.Backend [--data-dir VERZEICHNIS]\n") << args.size();
        EXPECT_EQ(result.out, "");
    }
    // The accepted form must exit with 0 and print no usage line. Standard error is not required
    // to be empty, only free of "Aufruf".
    const auto taken = test::run_process({exe, "--data-dir", d});
    EXPECT_EQ(taken.exit_code, 0) << taken.err;
    EXPECT_EQ(taken.err.find("Aufruf"), std::string::npos);
}

// The relay an AI client starts takes "--mcp" and one absolute socket path; every
// other command line gets its usage line. With no input and no broker it ends at once.
TEST(BackendProgram, TheRelayTakesOnlyOneAbsoluteSocketPath) {
    TempDir dir;
    // Nothing in this test creates this socket, so an accepted command line gets past the argument
    // check and then stops for lack of a broker.
    const std::string socket = (dir.path() / "nicht-da.sock").string();
    const std::string exe = BackendProcess::program().string();
    // Both spellings of the option, "--socket PFAD" and "--socket=PFAD", must reject a relative
    // path, which is why "relativ.sock" appears in each form.
    const std::vector<std::vector<std::string>> refused = {
        {"--mcp"},
        {"--mcp", "--socket"},
        {"--mcp", "--socket", ""},
        {"--mcp", "--socket", "relativ.sock"},
        {"--mcp", "--socket=relativ.sock"},
        {"--mcp", "--socket", socket, "--socket", socket},
        {"--mcp", "--socket", socket, "extra"},
        {"--mcp", "--mcp", "--socket", socket},
        {"--mcp", "--data-dir", socket},
        {"--mcp", "-s", socket},
        {"--mcp", "--socket", socket, "--"},
        {"--mcp", "--", "--socket", socket},
        {"--mcp", "extra", "--socket", socket},
    };
    for (const auto& args : refused) {
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = test::run_process(argv);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, "Aufruf: Trelvik.Backend --mcp --socket PFAD (mit TRELVIK_MCP_TOKEN in der Umgebung)\n");
        EXPECT_EQ(result.out, "");
    }
    const std::vector<std::vector<std::string>> taken = {
        {"--mcp", "--socket", socket},
        {"--mcp", "--socket=" + socket},
    };
    for (const auto& args : taken) {
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = test::run_process(argv);
        // A missing broker still exits with 0, while a bad command line exits with 2. The exit
        // code and the message prefix together tell the two outcomes apart.
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err.find("Aufruf"), std::string::npos);
        EXPECT_TRUE(result.err.starts_with("Trelvik.Backend --mcp: ")) << result.err;  // no broker there
    }
}

TEST(BackendProgram, FirstStartCreatesTheStoreAndReportsIt) {
    TempDir dir;
    BackendProcess backend({dir.path()});
    json status = backend.result("status");
    EXPECT_EQ(status["workspace"]["exists"], false);
    EXPECT_EQ(status["workspace"]["unlocked"], false);
    EXPECT_EQ(status["workspace"]["directory"], dir.path().string());
    EXPECT_TRUE(std::regex_match(status["today"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    EXPECT_TRUE(status["broker"]["pending"].is_array());
    EXPECT_TRUE(status["systemLock"]["supported"].is_boolean());

    // These two refusals have to come before create_store: the first depends on there being no
    // store yet, and the store must still be creatable after both.
    EXPECT_NE(backend.error("unlock", {{"create", false}, {"password", kPass}}).find("noch keinen Tresor"),
              std::string::npos);
    // "elf Zeichen" has 11 characters, one short of the minimum of 12 that the message has to
    // name.
    EXPECT_NE(backend.error("unlock", {{"create", true}, {"password", "elf Zeichen"}}).find("12"), std::string::npos);

    json state = create_store(backend, kPass);
    for (const char* key :
         {"context", "servers", "keys", "credentials", "privateKeyIds", "hostPins", "settings", "templates", "audit"})
        EXPECT_TRUE(state.contains(key)) << key;
    EXPECT_EQ(state["context"]["id"], "local");
    EXPECT_EQ(state["context"]["readOnly"], false);
    // A new store starts at revision 0, and only later writes raise it; status reports the same
    // number as catalogRevision.
    EXPECT_EQ(state["context"]["revision"], 0);
    EXPECT_EQ(state["settings"]["idleMinutes"], 15);

    status = backend.result("status");
    EXPECT_EQ(status["workspace"]["exists"], true);
    EXPECT_EQ(status["workspace"]["unlocked"], true);
    EXPECT_EQ(status["workspace"]["catalogRevision"], 0);
    EXPECT_NE(backend.error("unlock", {{"create", true}, {"password", kPass}}).find("bereits"), std::string::npos);
    EXPECT_EQ(backend.finish(), 0);
}

TEST(BackendProgram, WrongPassphraseIsRefusedAndDataSurvivesRestart) {
    TempDir dir;
    {
        BackendProcess backend({dir.path()});
        create_store(backend, kPass);
        json server = {{"name", "web-1"}, {"host", "10.0.0.1"}, {"port", 22}, {"protocol", "SSH"}};
        backend.result("save-server", stamped(backend, {{"server", server}}));
        EXPECT_EQ(backend.finish(), 0);
    }
    // Taken between the two processes, so the comparison below covers both the start of the second
    // backend and its failed unlock: neither may rewrite the file.
    auto files_before = std::filesystem::last_write_time(dir.path() / "vault.age");
    BackendProcess backend({dir.path()});
    // The right passphrase with one character added, so a comparison that only looked at the
    // beginning would be caught.
    std::string wrong = backend.error("unlock", {{"create", false}, {"password", kPass + "!"}});
    EXPECT_NE(wrong.find("falsch"), std::string::npos);
    EXPECT_EQ(backend.result("status")["workspace"]["unlocked"], false);
    EXPECT_EQ(std::filesystem::last_write_time(dir.path() / "vault.age"), files_before);
    json state = backend.result("unlock", {{"create", false}, {"password", kPass}});
    ASSERT_EQ(state["servers"].size(), 1u);
    EXPECT_EQ(state["servers"][0]["name"], "web-1");
    // Creation gave revision 0 and the single save-server made it 1. Neither the restart nor the
    // refused and the successful unlock adds to it.
    EXPECT_EQ(state["context"]["revision"], 1);
}

TEST(BackendProgram, LockedStoreRefusesEverythingButTheLockScreen) {
    TempDir dir;
    BackendProcess backend({dir.path()});
    create_store(backend);
    backend.result("lock");
    // Every method gets the same arguments, which do not suit most of them. The lock therefore has
    // to be checked before the arguments, or a different error would come back.
    for (const char* method : {"snapshot", "save-server", "reveal-credential", "activity", "generate-password",
                               "save-settings", "change-password", "export-public", "team-select", "ssh-open"}) {
        EXPECT_NE(backend.error(method, {{"id", "x"}}).find("APP_LOCKED"), std::string::npos) << method;
    }
    EXPECT_EQ(backend.result("status")["workspace"]["unlocked"], false);
    // The lock screen's own links must not read as "locked" (that would reset the app again).
    EXPECT_EQ(backend.error("preview-previous", {{"password", kPass}}).find("APP_LOCKED"), std::string::npos);
    // The same process must be able to leave the locked state again, without a restart.
    EXPECT_EQ(backend.result("unlock", {{"create", false}, {"password", kPass}})["context"]["id"], "local");
}

TEST(BackendProgram, BadLinesGetAnErrorAndTheConnectionGoesOn) {
    TempDir dir;
    BackendProcess backend({dir.path()});
    // Four different kinds of bad line: no JSON at all, 200 nested arrays where 128 levels are the
    // limit, a method that is a number, and a string holding a byte that is not valid UTF-8.
    backend.send_raw("this is not json");
    backend.send_raw(std::string(200, '[') + std::string(200, ']'));
    backend.send_raw(R"({"id":7,"method":5,"args":{}})");
    // Written as an ordinary literal because a raw one would send the four characters \xff instead
    // of the single byte 0xFF.
    backend.send_raw("{\"id\":8,\"method\":\"status\",\"args\":{\"x\":\"\xff\"}}");
    json unknown = backend.call("no-such-method");
    EXPECT_EQ(unknown["ok"], false);
    EXPECT_NE(unknown["error"].get<std::string>().find("Unbekannte Methode"), std::string::npos);
    json status = backend.call("status");
    EXPECT_EQ(status["ok"], true);
    std::size_t null_id_errors = 0;
    // Despite the counter's name, an error for the last two bad lines may carry either null or
    // their own id, 7 or 8. The client's own requests must not use those ids here, or their
    // replies would be counted too. The test for "id" comes first because indexing a const object
    // with a missing key is undefined.
    for (const auto& line : backend.lines())
        if (line.is_object() && line.contains("id") && (line["id"].is_null() || line["id"] == 7 || line["id"] == 8)) {
            EXPECT_EQ(line["ok"], false);
            ++null_id_errors;
        }
    // One error for each of the four bad lines: none is dropped and none is answered twice.
    EXPECT_EQ(null_id_errors, 4u);
}

TEST(BackendProgram, StatusAnswersWhileScryptRuns) {
    TempDir dir;
    // The scrypt cost is given as an exponent, 2^17 = 131072, which keeps the unlock busy long
    // enough for the status to overtake it.
    BackendProcess backend({dir.path(), {{"TRELVIK_SCRYPT_LOG_N", "17"}}});
    // send does not wait, so both requests are under way before a reply is read. Using call here
    // would put them one after the other and prove nothing.
    auto unlock_id = backend.send("unlock", {{"create", true}, {"password", kPass}});
    auto status_id = backend.send("status");
    json status = backend.reply(status_id);
    EXPECT_EQ(status["ok"], true);
    // The status came back while the unlock was still running.
    std::size_t status_at = 0, unlock_at = 0, i = 0;
    // Both replies must have arrived before the lines are searched. The order is then taken from
    // their positions in the output, since the order in which the test asks for them says nothing
    // about it.
    backend.reply(unlock_id);
    for (const auto& line : backend.lines()) {
        // Positions count from 1, so 0 means not found. A line without an id yields null and
        // matches neither request.
        ++i;
        if (line.value("id", json()) == status_id) status_at = i;
        if (line.value("id", json()) == unlock_id) unlock_at = i;
    }
    EXPECT_LT(status_at, unlock_at);
}

// Counts levels of arrays and objects: a plain value is 0, an empty array is 1, and {"a":[1]} is
// 2. It calls itself once per level.
std::size_t nesting_depth(const json& v) {
    if (!v.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& item : v) deepest = std::max(deepest, nesting_depth(item));
    return deepest + 1;
}

// Starts with one empty array and wraps it depth - 1 times, so 3 gives [[[]]]. json::array makes
// the wrapping explicit, as braces around a single json value may merely copy it.
json nested_arrays(std::size_t depth) {
    json v = json::array();
    for (std::size_t i = 1; i < depth; ++i) v = json::array({v});
    return v;
}

// A write is a valid line up to 128 levels, but what it stores sits deeper in a
// snapshot (a note four levels deeper than in the args). A snapshot line deeper than
// 128 levels breaks the application's connection, at every start again.
TEST(BackendProgram, WritesNeverStoreMoreNestingThanASnapshotCanCarry) {
    TempDir dir;
    BackendProcess backend({dir.path()});
    create_store(backend);
    std::string sid = backend.result(
        "save-server", stamped(backend, {{"server", {{"name", "a"}, {"port", 22}, {"protocol", "SSH"}}}}));
    // In args the note is level 2; in the snapshot line it is level 6: reply, result, servers,
    // server, notes, note. So 124 becomes exactly 128 and is stored, while 125 would become 129.
    // With 127 the request line itself has 128 levels and is still valid, so that refusal concerns
    // what would be stored, not the line.
    struct Case {
        std::size_t args_depth;  // args itself counts as one level
        bool stored;
    } cases[] = {{124, true}, {125, false}, {127, false}};
    for (const auto& c : cases) {
        // args (1) > note (2) > "extra" (the rest).
        json args = stamped(
            backend, {{"serverId", sid}, {"note", {{"title", "tief"}, {"extra", nested_arrays(c.args_depth - 2)}}}});
        // Guards the arithmetic: for 124 the extra part has 122 levels below args and note, and
        // nothing stamped adds may be deeper than that.
        ASSERT_EQ(nesting_depth(args), c.args_depth);
        json reply = backend.call("save-note", args);
        EXPECT_EQ(reply["ok"], c.stored) << c.args_depth << ": " << reply.dump().substr(0, 200);
        if (!c.stored) {
            EXPECT_NE(reply["error"].get<std::string>().find("verschachtelt"), std::string::npos);
        }
    }
    // call keeps the whole reply, including its outer object. That level counts towards the 128 of
    // the line and would be lost with result.
    json snapshot = backend.call("snapshot");
    ASSERT_EQ(snapshot["ok"], true);
    // Only the first case left a note behind; the two refused writes stored nothing, not even a
    // shortened note.
    EXPECT_EQ(snapshot["result"]["servers"][0]["notes"].size(), 1u);
    EXPECT_EQ(nesting_depth(snapshot), 128u);
}

}  // namespace
}  // namespace trelvik::testing
