// A lock takes effect while the worker is busy with a slow method: "status" reports
// locked at once, the method's change is never written and its reply is the locked
// error. The slow method stands in for "save-note" in this test binary only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "backend/service/backend.hpp"
#include "backend/service/method_context.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/service/output.hpp"
#include "backend/service/service_loop.hpp"
#include "backend/store/store_cipher.hpp"
#include "tests/support/json_lines.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::backend {
namespace {

using namespace std::chrono_literals;
const std::string kPass = "correct horse battery staple";

// The slow method changes the document, says it started, then waits until the test
// lets it go, or, when it polls, until its stop token stops.
struct SlowGate {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool started = false;
    bool released = false;
} gate;

Json slow_write(MethodContext& ctx, const Json& args) {
    Json settings = ctx.doc().at("settings");
    settings["idleMinutes"] = 16;
    ctx.replace_section("settings", std::move(settings));
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.started = true;
    gate.cv.notify_all();
    if (is_true(args, "polls")) {
        gate.cv.wait(lock, ctx.stop_token(), [] { return gate.released; });
    } else {
        gate.cv.wait(lock, [] { return gate.released; });
    }
    return nullptr;
}

using test::TempDir;

// How long a reply or notification may take before the test fails instead of hanging.
constexpr std::chrono::seconds kPatience{60};

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The service loop in this process, over two pipes.
class Loop {
public:
    Loop(const std::filesystem::path& data, std::chrono::milliseconds idle_minute, std::filesystem::path watcher) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
        to_backend_ = in[1];
        backend_in_ = in[0];
        backend_out_ = out[1];
        BackendConfig config;
        config.data_dir = data;
        config.store.scrypt_log_n = 10;
        config.idle_minute = idle_minute;
        output_ = std::make_unique<Output>(backend_out_);
        backend_ = std::make_unique<Backend>(
            config, *cipher_, [this](std::string_view name) { output_->write_line(notification_line(name)); });
        LoopOptions options;
        options.session_watch = std::move(watcher);
        options.tick = 20ms;
        loop_ = std::thread([this, options] { run_service(*backend_, backend_in_, *output_, options); });
        reader_ = std::make_unique<test::JsonLineReader>(out[0]);
    }
    ~Loop() {
        ::close(to_backend_);
        loop_.join();
        ::close(backend_out_);
        reader_.reset();
        ::close(backend_in_);
    }

    int send(const std::string& method, const trelvik::Json& args = trelvik::Json::object()) {
        int id = ++next_id_;
        EXPECT_TRUE(
            test::write_all(to_backend_, trelvik::Json{{"id", id}, {"method", method}, {"args", args}}.dump() + "\n"));
        return id;
    }
    trelvik::Json reply(int id) {
        trelvik::Json found = reader_->wait_for(
            [&](const trelvik::Json& line) { return line.is_object() && line.value("id", -1) == id; }, kPatience);
        if (found.is_null()) ADD_FAILURE() << "no reply to request " << id;
        return found;
    }
    trelvik::Json call(const std::string& method, const trelvik::Json& args = trelvik::Json::object()) {
        return reply(send(method, args));
    }
    bool unlocked() { return call("status")["result"]["workspace"]["unlocked"] == true; }
    void wait_notification(const std::string& name) {
        const trelvik::Json found = reader_->wait_for(
            [&](const trelvik::Json& line) { return line.is_object() && line.value("notification", "") == name; },
            kPatience);
        if (found.is_null()) ADD_FAILURE() << "no notification " << name;
    }

private:
    std::unique_ptr<StoreCipher> cipher_ = make_age_store_cipher();
    std::unique_ptr<Output> output_;
    std::unique_ptr<Backend> backend_;
    int to_backend_ = -1, backend_in_ = -1, backend_out_ = -1;
    int next_id_ = 0;
    std::thread loop_;
    std::unique_ptr<test::JsonLineReader> reader_;
};

enum class Trigger { LockRequest, WatcherLocked, WatcherSleep, Idle };

struct Case {
    const char* name;
    Trigger trigger;
    bool polls;  // the method ends as soon as it is stopped; else it runs on until released
};

class LockDuringWork : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.started = gate.released = false;
        real_ = swap_handler("save-note", slow_write);
    }
    void TearDown() override { swap_handler("save-note", real_); }
    void release() {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.released = true;
        gate.cv.notify_all();
    }
    void wait_started() {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.cv.wait_for(lock, kPatience, [] { return gate.started; })) << "the method did not start";
    }
    TempDir data, tools;
    Handler real_;
};

// A watcher that reports "ready" and then, when the test writes it, one more line.
std::filesystem::path write_watcher(const std::filesystem::path& dir) {
    auto script = dir / "watch.sh";
    std::ofstream(script) << "#!/bin/sh\necho ready\nwhile [ ! -e '" << (dir / "line").string()
                          << "' ]; do sleep 0.02; done\ncat '" << (dir / "line").string() << "'\ncat >/dev/null\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

TEST_P(LockDuringWork, StatusIsLockedAtOnceAndTheSlowWriteIsDropped) {
    const Case& c = GetParam();
    const bool watched = c.trigger == Trigger::WatcherLocked || c.trigger == Trigger::WatcherSleep;
    // One idle "minute" of 100 ms: the default 15 minutes run out 1.5 s after the store opened.
    Loop loop(data.path(), c.trigger == Trigger::Idle ? 100ms : 60'000ms,
              watched ? write_watcher(tools.path()) : std::filesystem::path());
    ASSERT_EQ(loop.call("unlock", {{"create", true}, {"password", kPass}})["ok"], true);
    if (watched) {
        ASSERT_TRUE(test::wait_until(test::deadline_in(kPatience), [&] {
            return loop.call("status")["result"]["systemLock"]["sessionConnected"] == true;
        }));
    }
    const auto revision = loop.call("status")["result"]["workspace"]["catalogRevision"];
    const auto document = data.path() / "vault.age";
    const std::string before = file_bytes(document);

    int slow = loop.send("save-note", {{"contextId", "local"}, {"baseRevision", revision}, {"polls", c.polls}});
    wait_started();
    switch (c.trigger) {
        case Trigger::LockRequest:
            loop.send("lock");
            // Read after the lock, so answered after it: never unlocked.
            EXPECT_FALSE(loop.unlocked());
            break;
        case Trigger::WatcherLocked:
        case Trigger::WatcherSleep:
            std::ofstream(tools.path() / "line") << (c.trigger == Trigger::WatcherSleep ? "sleep\n" : "locked\n");
            break;
        case Trigger::Idle: break;
    }
    ASSERT_TRUE(test::wait_until(
        test::deadline_in(kPatience), [&] { return !loop.unlocked(); }, 10ms));
    if (c.trigger != Trigger::LockRequest) loop.wait_notification("locked");
    if (!c.polls) {
        // The method is still running: the lock did not wait for it.
        std::lock_guard<std::mutex> lock(gate.mutex);
        EXPECT_FALSE(gate.released);
    }
    release();

    auto answer = loop.reply(slow);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_NE(answer["error"].get<std::string>().find("APP_LOCKED"), std::string::npos) << answer.dump();
    EXPECT_EQ(file_bytes(document), before);
    auto reopened = loop.call("unlock", {{"create", false}, {"password", kPass}});
    ASSERT_EQ(reopened["ok"], true) << reopened.dump();
    EXPECT_EQ(loop.call("status")["result"]["workspace"]["catalogRevision"], revision);
}

INSTANTIATE_TEST_SUITE_P(Triggers, LockDuringWork,
                         ::testing::Values(Case{"LockRequest", Trigger::LockRequest, false},
                                           Case{"LockRequestPolled", Trigger::LockRequest, true},
                                           Case{"WatcherLocked", Trigger::WatcherLocked, false},
                                           Case{"WatcherSleep", Trigger::WatcherSleep, true},
                                           Case{"Idle", Trigger::Idle, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockDuringWork, AnUnlockReceivedBeforeTheLockDoesNotReopenTheStore) {
    Loop loop(data.path(), 60'000ms, {});
    ASSERT_EQ(loop.call("unlock", {{"create", true}, {"password", kPass}})["ok"], true);
    const auto revision = loop.call("status")["result"]["workspace"]["catalogRevision"];
    int slow = loop.send("save-note", {{"contextId", "local"}, {"baseRevision", revision}});
    wait_started();
    // Queued behind the slow method, then overtaken by the lock.
    int unlock = loop.send("unlock", {{"create", false}, {"password", kPass}});
    int snapshot = loop.send("snapshot");
    loop.send("lock");
    // Read after the lock, so answered after it: the slow method is let go only once
    // the lock has been taken.
    EXPECT_FALSE(loop.unlocked());
    release();
    for (int id : {slow, unlock, snapshot}) {
        auto answer = loop.reply(id);
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        EXPECT_NE(answer.value("error", "").find("APP_LOCKED"), std::string::npos) << answer.dump();
    }
    EXPECT_FALSE(loop.unlocked());
    // A request sent after the lock is served as usual.
    EXPECT_EQ(loop.call("unlock", {{"create", false}, {"password", kPass}})["ok"], true);
    EXPECT_TRUE(loop.unlocked());
}

// Input while a long method runs still counts against the idle lock: "activity" is
// answered beside the worker, and refused once the store is locked.
TEST_F(LockDuringWork, ActivityIsAnsweredWhileTheWorkerIsBusy) {
    Loop loop(data.path(), 60'000ms, {});
    ASSERT_EQ(loop.call("unlock", {{"create", true}, {"password", kPass}})["ok"], true);
    const auto revision = loop.call("status")["result"]["workspace"]["catalogRevision"];
    int slow = loop.send("save-note", {{"contextId", "local"}, {"baseRevision", revision}});
    wait_started();
    EXPECT_EQ(loop.call("activity")["ok"], true);
    loop.send("lock");
    const auto refused = loop.call("activity");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused.value("error", "").find("APP_LOCKED"), std::string::npos) << refused.dump();
    release();
    EXPECT_EQ(loop.reply(slow)["ok"], false);
}

}  // namespace
}  // namespace trelvik::backend
