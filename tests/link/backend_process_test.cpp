#include "link/backend_process.hpp"

#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "../fake_backend/fake_backend.hpp"
#include "tests/support/wait.hpp"

namespace trelvik {
namespace {

using json = trelvik::Json;
using testing::FakeBackend;

BackendLaunch fake_launch(std::optional<std::string> data_dir = std::nullopt) {
    return BackendLaunch{FakeBackend::program(), std::move(data_dir)};
}

std::unique_ptr<BackendConnection> start(const BackendLaunch& launch) {
    auto result = spawn_backend(nullptr, launch);
    if (auto* error = std::get_if<std::string>(&result)) {
        ADD_FAILURE() << *error;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<BackendConnection>>(result));
}

// How long the fake may take to start and answer on a busy machine.
constexpr std::chrono::seconds kPatience{30};

// Drains events until `done` says so or the time is up; what arrived until then.
std::vector<BackendEvent> wait_for(BackendConnection& connection,
                                   const std::function<bool(const std::vector<BackendEvent>&)>& done) {
    std::vector<BackendEvent> all;
    test::wait_until(
        test::deadline_in(kPatience),
        [&] {
            for (auto& e : connection.drain_events()) all.push_back(std::move(e));
            return done(all);
        },
        std::chrono::milliseconds(5));
    return all;
}

bool has_fatal(const std::vector<BackendEvent>& events) { return !events.empty() && events.back().method == "fatal"; }

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Whether the process has ended, reaped or not: a zombie holds no descriptor any more.
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    return name_end == std::string::npos || text.substr(name_end + 2, 1) == "Z";
}

TEST(BackendProcess, ExecutableAndArgumentsFromTheEnvironment) {
    const std::filesystem::path own = "/opt/trelvik/bin/trelvik-native";
    EXPECT_EQ(backend_executable({}, own), "/opt/trelvik/bin/Trelvik.Backend");
    EXPECT_EQ(backend_executable({std::string("/x/y"), std::nullopt}, own), "/x/y");
    EXPECT_EQ(backend_executable({std::string(""), std::nullopt}, own), "");
    EXPECT_TRUE(backend_arguments({}).empty());
    EXPECT_EQ(backend_arguments({std::nullopt, std::string("")}), (std::vector<std::string>{"--data-dir", ""}));
}

TEST(BackendProcess, ArgumentsReachTheBackend) {
    const std::vector<std::pair<std::optional<std::string>, json>> cases = {
        {std::nullopt, json::array()},
        {std::string("/tmp/with space"), json{"--data-dir", "/tmp/with space"}},
        {std::string(""), json{"--data-dir", ""}},
    };
    for (const auto& [data_dir, expected] : cases) {
        FakeBackend fake;
        auto connection = start(fake_launch(data_dir));
        ASSERT_TRUE(connection);
        connection->send({"status", json::object(), {}});
        wait_for(*connection, [](const auto& e) { return !e.empty(); });
        EXPECT_EQ(fake.argv(), expected);
    }
}

TEST(BackendProcess, RequestAndReplyRoundTrip) {
    FakeBackend fake;
    fake.script({{"methods", {{"ssh-io", json::array({{{"reply", {{"ok", true}, {"result", {{"out", "abc"}}}}}}})}}}});
    auto connection = start(fake_launch());
    ASSERT_TRUE(connection);
    connection->send({"status", json::object(), RequestRoute{4, std::nullopt}});
    connection->send({"ssh-io", json{{"sessionId", "s1"}, {"input", ""}}, RequestRoute{4, 12}});
    const auto events = wait_for(*connection, [](const auto& e) { return e.size() >= 2; });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].method, "status");
    EXPECT_TRUE(events[0].ok);
    EXPECT_EQ(events[1].method, "ssh-io");
    EXPECT_EQ(events[1].session_id, "s1");
    EXPECT_EQ(events[1].result, json({{"out", "abc"}}));
    EXPECT_EQ(events[1].route.request_id, std::optional<std::uint64_t>(12));
    const auto lines = fake.log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"({"args":{},"id":1,"method":"status"})");
    EXPECT_EQ(lines[1], R"({"args":{"input":"","sessionId":"s1"},"id":2,"method":"ssh-io"})");
}

// Closing the connection ends the backend either way: one that leaves at the end of
// its input is reaped and says goodbye; one that stays is killed before it can.
TEST(BackendProcess, ClosingEndsTheBackendAndKillsOnlyOneThatStays) {
    struct Case {
        const char* name;
        json script;  // null: the fake's default, leaving at the end of input
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"leaves at end of input", nullptr, {"#eof", "#bye"}},
        {"ignores end of input", {{"on_eof", "ignore"}}, {"#eof"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend fake;
        if (!c.script.is_null()) fake.script(c.script);
        auto connection = start(fake_launch());
        ASSERT_TRUE(connection);
        const pid_t pid = static_cast<Bridge&>(*connection).pid();
        // Closing gives the backend a second to leave. A fake still starting its
        // interpreter on a busy machine could use it all up before reading a line,
        // so the close comes once it has answered.
        connection->send({"status", json::object(), {}});
        ASSERT_EQ(wait_for(*connection, [](const auto& e) { return !e.empty(); }).size(), 1u);
        connection.reset();
        EXPECT_TRUE(process_gone(pid));
        std::vector<std::string> log = fake.log_lines();
        ASSERT_FALSE(log.empty());
        log.erase(log.begin());  // the request
        EXPECT_EQ(log, c.log);
    }
}

TEST(BackendProcess, MisbehavingBackendsEndTheConnection) {
    struct Case {
        const char* name;
        json script;
        const char* fatal;
    };
    const std::vector<Case> cases = {
        {"exits at once", {{"start", json::array({{{"exit", 0}}})}}, wire::kFatalEnded},
        {"broken line", {{"start", json::array({{{"raw", "{\"id\": 1, oops\n"}}})}}, wire::kFatalInvalid},
        {"line without end, then exit",
         {{"start", json::array({{{"raw", "{\"notification\":\"locked\"}"}}, {{"exit", 3}}})}},
         wire::kFatalEnded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend fake;
        fake.script(c.script);
        auto connection = start(fake_launch());
        ASSERT_TRUE(connection);
        const auto events = wait_for(*connection, has_fatal);
        ASSERT_TRUE(has_fatal(events));
        EXPECT_EQ(events.back().error, c.fatal);
    }
}

TEST(BackendProcess, RequestsAfterTheBackendExitedFailOrVanish) {
    FakeBackend fake;
    fake.script({{"start", json::array({{{"exit", 0}}})}});
    auto connection = start(fake_launch());
    ASSERT_TRUE(connection);
    wait_for(*connection, has_fatal);
    // The end of its output can show a moment before its input closes, while the
    // ending process lets go of its descriptors one by one; until then a write
    // would still go into the pipe.
    const pid_t pid = static_cast<Bridge&>(*connection).pid();
    ASSERT_TRUE(test::wait_until(test::deadline_in(kPatience), [pid] { return process_ended(pid); }));
    // The first write after the exit fails; later requests are dropped silently.
    connection->send({"status", json::object(), {}});
    const auto events = wait_for(*connection, [](const auto& e) { return !e.empty(); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].method, "status");
    EXPECT_EQ(events[0].error, wire::kConnectionEnded);
    // The writer closed its channel before it posted the failure: this send is
    // dropped before it returns.
    connection->send({"status", json::object(), {}});
    EXPECT_TRUE(connection->drain_events().empty());
}

// The boundary itself is tested at small limits beside the wire; here only that a
// started connection keeps the protocol's limit: a line one byte past it (its LF)
// fails alone before anything is written.
TEST(BackendProcess, TheConnectionKeepsTheProtocolsLineLimit) {
    FakeBackend fake;
    auto connection = start(fake_launch());
    ASSERT_TRUE(connection);
    const std::string frame = R"({"args":"","id":1,"method":"m"})";
    connection->send({"m", json(std::string(wire::kMaxLineBytes - frame.size(), 'x')), RequestRoute{2, 5}});
    connection->send({"status", json::object(), {}});
    const auto events = wait_for(*connection, [](const auto& e) { return e.size() >= 2; });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].method, "m");
    EXPECT_EQ(events[0].error, wire::kRequestTooLarge);
    EXPECT_EQ(events[0].route.request_id, std::optional<std::uint64_t>(5));
    EXPECT_EQ(events[1].method, "status");
    EXPECT_TRUE(events[1].ok);
    const auto lines = fake.log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], R"({"args":{},"id":2,"method":"status"})");
}

TEST(BackendProcess, MissingBackendGivesTheStartError) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/nonexistent/Trelvik.Backend",
         "Backend /nonexistent/Trelvik.Backend konnte nicht gestartet werden: No such file or directory"},
        {"", "Backend  konnte nicht gestartet werden: No such file or directory"},
    };
    for (const auto& [path, text] : cases) {
        auto result = spawn_backend(nullptr, BackendLaunch{path, std::nullopt});
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_EQ(std::get<std::string>(result), text);
    }
}

TEST(BackendProcess, EventsOfAReleasedConnectionAreNeverSeen) {
    FakeBackend fake;
    std::atomic<int> repaints{0};
    // The repaint callback holds this token: it is released with the event channel,
    // which happens once both I/O threads have ended, the reader's "fatal" posted.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> channel_alive = token;
    auto result = spawn_backend([&repaints, token] { ++repaints; }, fake_launch());
    token.reset();
    auto connection = std::move(std::get<std::unique_ptr<BackendConnection>>(result));
    connection->send({"status", json::object(), {}});
    wait_for(*connection, [](const auto& e) { return !e.empty(); });
    EXPECT_GE(repaints.load(), 1);
    connection.reset();  // its "fatal" arrives after this and goes nowhere
    const int after = repaints.load();
    ASSERT_TRUE(test::wait_until(
        test::deadline_in(kPatience), [&] { return channel_alive.expired(); }, std::chrono::milliseconds(5)));
    EXPECT_EQ(repaints.load(), after);
}

}  // namespace
}  // namespace trelvik
