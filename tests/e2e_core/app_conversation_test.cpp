// The application's conversation with its backend, seen from the backend's side.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include <gtest/gtest.h>
#include "lib/json/json.hpp"

#include "tests/fake_backend/fake_backend.hpp"
#include "tests/support/peers_required.hpp"
#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::testing {
namespace {

using json = trelvik::Json;
using namespace std::chrono_literals;

// trelvik-native with the fake as its backend and a private data directory.
class RunningApp {
public:
    explicit RunningApp(const FakeBackend& fake)
        : process_({.argv = {std::string(TRELVIK_BUILD_DIR) + "/trelvik-native"},
                    .env = {{"QELT_BACKEND", FakeBackend::program()},
                            {"QELT_DATA_DIR", (fake.dir() / "data").string()},
                            {"TRELVIK_ACCESS_DUMP", (fake.dir() / "access.json").string()}},
                    .err_file = fake.dir() / "app-stderr.txt"}) {}
    ~RunningApp() { stop(); }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    bool running() { return process_.running(); }
    void stop() { process_.stop(SIGTERM, std::chrono::seconds(60)); }

private:
    test::Child process_;
};

class AppConversation : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        TRELVIK_REQUIRE_PEER(display != nullptr && *display != '\0', "needs a display (scripts/test starts Xvfb)");
    }

    // The methods the fake received, in order, with "#bye" for its exit.
    std::vector<std::string> received() const {
        std::vector<std::string> methods;
        for (const std::string& line : fake.log_lines()) {
            if (line == "#bye" || line == "#eof") {
                methods.push_back(line);
                continue;
            }
            const json request = json::parse(line, nullptr, false);
            if (request.is_object()) methods.push_back(request.value("method", "?"));
        }
        return methods;
    }
    std::size_t count(const std::string& method) const {
        const auto methods = received();
        return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), method));
    }
    // The labels of the buttons in the window's last accessibility dump.
    std::vector<std::string> buttons() const {
        std::ifstream in(fake.dir() / "access.json");
        const json dump = json::parse(in, nullptr, false);
        std::vector<std::string> labels;
        if (!dump.is_object() || !dump.contains("nodes")) return labels;
        for (const json& node : dump["nodes"])
            if (node.value("role", "") == "button") labels.push_back(node.value("label", ""));
        return labels;
    }
    bool shows_button(const std::string& label) const {
        const auto labels = buttons();
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }

    static json locked_status() {
        return {{"workspace", {{"exists", true}, {"unlocked", false}, {"catalogRevision", nullptr}}},
                {"broker", {{"pending", json::array()}}}};
    }
    static json unlocked_status(int revision) {
        return {{"workspace", {{"exists", true}, {"unlocked", true}, {"catalogRevision", revision}}},
                {"broker", {{"pending", json::array()}}}};
    }
    static json store() {
        return {{"context", {{"id", "local"}, {"revision", 1}}},
                {"servers", json::array({{{"id", "s1"}, {"name", "alpha"}}})}};
    }
    static json reply(json result) { return {{"reply", {{"ok", true}, {"result", std::move(result)}}}}; }

    FakeBackend fake;
};

// The timing of the requests (every 2 s, at once after a lock, none after a lost
// backend however long the App runs) is checked against a fake clock in
// tests/shell/frame_update_test and tests/app/event_pump_test; here the real
// programs show the same conversation.
TEST_F(AppConversation, StartsWithStatusAndAsksAgain) {
    fake.script({{"methods", {{"status", json::array({reply(locked_status())})}}}});
    RunningApp app(fake);
    ASSERT_TRUE(test::wait_until(test::deadline_in(10s), [&] { return count("status") >= 1; }));
    const json first = json::parse(fake.log_lines().front());
    EXPECT_EQ(first, json({{"args", json::object()}, {"id", 1}, {"method", "status"}}));
    ASSERT_TRUE(test::wait_until(test::deadline_in(20s), [&] { return count("status") >= 3; }));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(count("snapshot"), 0u);
}

TEST_F(AppConversation, AnUnlockedStoreWithANewRevisionLeadsToOneSnapshot) {
    fake.script(
        {{"methods",
          {{"status", json::array({reply(unlocked_status(5))})}, {"snapshot", json::array({reply(store())})}}}});
    RunningApp app(fake);
    ASSERT_TRUE(test::wait_until(test::deadline_in(15s), [&] { return count("status") >= 3; }));
    EXPECT_EQ(count("snapshot"), 1u);
    const auto methods = received();
    EXPECT_EQ(methods[0], "status");
    EXPECT_EQ(methods[1], "snapshot");
}

TEST_F(AppConversation, ALockedNotificationLeadsToStatus) {
    // The notification follows the answer to the third "status"; the lock asks again.
    const json unlocked = reply(unlocked_status(1));
    const json status_calls = {{"calls", json::array({json::array({unlocked}), json::array({unlocked}),
                                                      json::array({unlocked, {{"notify", "locked"}}}),
                                                      json::array({reply(locked_status())})})}};
    fake.script({{"methods", {{"status", status_calls}, {"snapshot", json::array({reply(store())})}}}});
    RunningApp app(fake);
    ASSERT_TRUE(test::wait_until(test::deadline_in(30s), [&] { return count("status") >= 4; })) << fake.log();
    EXPECT_EQ(count("snapshot"), 1u);
}

TEST_F(AppConversation, ALostBackendStopsTheRequests) {
    const json status_calls = {
        {"calls", json::array({json::array({reply(locked_status())}), json::array({json{{"exit", 0}}})})}};
    fake.script({{"methods", {{"status", status_calls}}}});
    RunningApp app(fake);
    ASSERT_TRUE(test::wait_until(test::deadline_in(10s), [&] { return count("#bye") == 1; }));
    // The lost backend shows as the gate with its button ("Erneut verbinden").
    ASSERT_TRUE(test::wait_until(test::deadline_in(20s), [&] { return shows_button("Erneut verbinden"); }));
    const std::size_t lines = fake.log_lines().size();
    EXPECT_EQ(count("status"), 2u);  // no request reached anyone, no backend was started again
    EXPECT_EQ(fake.log_lines().size(), lines);
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(shows_button("Erneut verbinden"));  // locked, without a backend
}

}  // namespace
}  // namespace trelvik::testing
