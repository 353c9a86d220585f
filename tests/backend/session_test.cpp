// The session around the store: the idle lock, the operating-system lock through the
// session watcher, and changes made by another backend on the same data directory.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "tests/backend/support/backend_client.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::testing {
namespace {

using namespace std::chrono_literals;

// The counting of minutes is checked on a fake clock (tests/backend/service); here the
// program locks on its own clock and tells the application.
TEST(Session, IdleLockAfterTheSetMinutesWithoutActivity) {
    TempDir data;
    // One "minute" of the idle lock lasts 100 ms here.
    BackendProcess backend({data.path(), {{"TRELVIK_IDLE_MINUTE_MS", "100"}}});
    create_store(backend, kPass);
    backend.result("save-settings", {{"backupContext", "local"}, {"settings", {{"idleMinutes", 1}}}});
    EXPECT_TRUE(backend.wait_notification("locked", 60s));
    EXPECT_EQ(backend.result("status")["workspace"]["unlocked"], false);
    EXPECT_NE(backend.error("snapshot").find("APP_LOCKED"), std::string::npos);
}

TEST(Session, SystemLockThroughTheSessionWatcher) {
    TempDir data, tools;
    auto ready = tools.path() / "ready", lock = tools.path() / "lock";
    auto script = tools.path() / "watch.sh";
    {
        // Starts on a locked screen; reports "ready" and a later lock when told to.
        std::ofstream out(script);
        out << "#!/bin/sh\necho locked\necho wake\n"
            << "while [ ! -e '" << ready.string() << "' ]; do sleep 0.02; done\necho ready\n"
            << "while [ ! -e '" << lock.string() << "' ]; do sleep 0.02; done\necho locked\ncat >/dev/null\n";
    }
    ::chmod(script.c_str(), 0755);
    BackendProcess backend({data.path(), {{"TRELVIK_SESSION_WATCH", script.string()}}});
    create_store(backend, kPass);
    EXPECT_EQ(backend.result("status")["systemLock"],
              json({{"supported", true}, {"sessionConnected", false}, {"systemConnected", false}}));
    std::ofstream(ready).put('1');
    json lock_state;
    test::wait_until(test::deadline_in(30s), [&] {
        lock_state = backend.result("status")["systemLock"];
        return lock_state["sessionConnected"] == true;
    });
    EXPECT_EQ(lock_state, json({{"supported", true}, {"sessionConnected", true}, {"systemConnected", true}}));
    // The report of the state at start did not lock the store.
    EXPECT_EQ(backend.result("status")["workspace"]["unlocked"], true);
    std::ofstream(lock).put('1');
    EXPECT_TRUE(backend.wait_notification("locked", 5s));
    EXPECT_EQ(backend.result("status")["workspace"]["unlocked"], false);
    EXPECT_EQ(backend.finish(), 0);
}

TEST(Session, MissingWatcherReportsNoSupport) {
    TempDir data;
    BackendProcess backend({data.path(), {{"TRELVIK_SESSION_WATCH", "/nonexistent/qelt-session-watch"}}});
    EXPECT_EQ(backend.result("status")["systemLock"]["supported"], false);
}

TEST(Session, ChangeByAnotherProcessIsAnnounced) {
    TempDir data;
    BackendProcess one({data.path()});
    create_store(one, kPass);
    BackendProcess two({data.path()});
    two.result("unlock", {{"create", false}, {"password", kPass}});
    one.result("save-server", {{"server", {{"name", "von eins"}, {"port", 22}, {"protocol", "SSH"}}},
                               {"contextId", "local"},
                               {"baseRevision", 0}});
    EXPECT_TRUE(two.wait_notification("workspace-changed", 5s));
    json state = two.result("snapshot");
    ASSERT_EQ(state["servers"].size(), 1u);
    EXPECT_EQ(state["servers"][0]["name"], "von eins");
    // A write through the second process builds on the first one's, it does not replace it.
    two.result("save-server", {{"server", {{"name", "von zwei"}, {"port", 22}, {"protocol", "SSH"}}},
                               {"contextId", "local"},
                               {"baseRevision", 1}});
    EXPECT_TRUE(one.wait_notification("workspace-changed", 5s));
    EXPECT_EQ(one.result("snapshot")["servers"].size(), 2u);
    EXPECT_FALSE(two.wait_notification("locked", 10ms));
}

TEST(Session, PassphraseChangeLocksOtherProcessesAndHoldsAcrossRestart) {
    TempDir data;
    const std::string next = "neue lange Passphrase";
    {
        BackendProcess one({data.path()});
        create_store(one, kPass);
        one.result("save-server", {{"server", {{"name", "bleibt"}, {"port", 22}, {"protocol", "SSH"}}},
                                   {"contextId", "local"},
                                   {"baseRevision", 0}});
        BackendProcess two({data.path()});
        two.result("unlock", {{"create", false}, {"password", kPass}});
        one.result("change-password", {{"current", kPass}, {"password", next}});
        // The second process holds the old store key: it is locked before it can write.
        std::string refused =
            two.error("save-server", {{"server", {{"name", "alt"}, {"port", 22}, {"protocol", "SSH"}}},
                                      {"contextId", "local"},
                                      {"baseRevision", 1}});
        EXPECT_NE(refused.find("APP_LOCKED"), std::string::npos) << refused;
        EXPECT_TRUE(two.wait_notification("locked", 5s));
        EXPECT_NE(two.error("unlock", {{"create", false}, {"password", kPass}}).find("falsch"), std::string::npos);
        EXPECT_EQ(two.result("unlock", {{"create", false}, {"password", next}})["servers"].size(), 1u);
        EXPECT_EQ(one.result("snapshot")["servers"].size(), 1u);
    }
    BackendProcess again({data.path()});
    EXPECT_NE(again.error("unlock", {{"create", false}, {"password", kPass}}).find("falsch"), std::string::npos);
    json state = again.result("unlock", {{"create", false}, {"password", next}});
    ASSERT_EQ(state["servers"].size(), 1u);
    EXPECT_EQ(state["servers"][0]["name"], "bleibt");
    for (const auto& entry : std::filesystem::directory_iterator(data.path()))
        EXPECT_EQ(entry.path().filename().string().find(".previous"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace trelvik::testing
