// The real qelt-session-watch against python3-dbusmock's logind double on a private
// dbus-daemon that each test starts and stops itself; no system bus is involved.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik::session_watch {
namespace {

const std::string kWatcher = std::string(TRELVIK_BUILD_DIR) + "/qelt-session-watch";
const std::string kDriver = std::string(TRELVIK_SOURCE_DIR) + "/tests/tools/session-watch/logind_driver.py";
// An upper bound for reading a line, waiting for an exit and stopping a program; a slow machine
// needs room, and a passing test does not use it up.
constexpr int kLineTimeoutMs = 10000;

// A program with pipes on its standard streams, read line by line; `env` as "NAME=value".
class PipedPeer {
public:
    // The descriptors are read from process_, so process_ must stay declared before them: members
    // are initialised in declaration order, whatever the order written here.
    PipedPeer(const std::vector<std::string>& argv, const std::vector<std::string>& env)
        : process_(options(argv, env)), in_(process_.in()), out_(process_.out()), err_(process_.err()) {}
    // Destroying the object ends the program, which is why the fixture can stop a daemon by
    // resetting its pointer.
    ~PipedPeer() { process_.stop(SIGTERM, std::chrono::milliseconds(kLineTimeoutMs)); }

    // The next line of standard output without its line feed; "<no line>" when the
    // output ended or no whole line came in time.
    std::string line(int timeout_ms = kLineTimeoutMs) {
        return test::read_line(out_, test::deadline_in(std::chrono::milliseconds(timeout_ms))).value_or("<no line>");
    }

    pid_t pid() const { return process_.pid(); }
    // A failed ASSERT leaves only this function, and the calling test runs on. With SIGPIPE
    // ignored by the fixture, writing to a program that has gone shows up here as -1 instead of
    // killing the test.
    void write_input(const std::string& text) { ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size())); }
    void close_input() {
        process_.close_in();
        // The descriptor number may be reused after the close; -1 makes a later write_input fail
        // instead of reaching some other file.
        in_ = -1;
    }
    // Exit status, or -1 on a signal or when it does not end within the timeout.
    int wait(int timeout_ms = kLineTimeoutMs) {
        const std::optional<int> status = process_.wait_until(test::deadline_in(std::chrono::milliseconds(timeout_ms)));
        // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one.
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    // Reads until the stream ends, so it is meant for use after wait(). An empty result then shows
    // that nothing was printed beyond the lines already taken.
    std::string rest_of_output() {
        return test::read_to_end(out_, test::deadline_in(std::chrono::milliseconds(kLineTimeoutMs)));
    }
    std::string error_output() {
        return test::read_to_end(err_, test::deadline_in(std::chrono::milliseconds(kLineTimeoutMs)));
    }

private:
    // Static because it runs in the initialiser list, before any member exists.
    static test::ChildOptions options(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        test::ChildOptions options{
            .argv = argv, .in = test::Stream::pipe, .out = test::Stream::pipe, .err = test::Stream::pipe};
        // Splits at the first equals sign only, since a value may contain more:
        // DBUS_SYSTEM_BUS_ADDRESS=unix:path=/x/bus gives the value unix:path=/x/bus. An entry
        // without one would become both name and value.
        for (const std::string& e : env) options.env.emplace_back(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
        return options;
    }

    test::Child process_;
    int in_, out_, err_;  // the process's ends, kept open by it
};

// Each test gets a bus of its own but no logind until it calls start_logind. The usual order is
// start_logind, drive to set up sessions, watch, then more drive calls, each followed by reading
// the line it should cause.
class SessionWatchPeer : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        folder_ = std::make_unique<test::TempDir>();
        dir_ = folder_->path();
        address_ = "unix:path=" + (dir_ / "bus").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the daemon reads it. The open policy lets the double own logind's name
        // and exchange messages with the driver and the watcher.
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <listen>"
            << address_
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/><allow own=\"*\"/>\n"
               "    <allow send_type=\"method_call\"/><allow send_type=\"signal\"/>\n"
               "    <allow send_type=\"method_return\"/><allow send_type=\"error\"/>\n"
               "    <allow receive_type=\"method_call\"/><allow receive_type=\"signal\"/>\n"
               "    <allow receive_type=\"method_return\"/><allow receive_type=\"error\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        daemon_ = std::make_unique<PipedPeer>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--print-address=1",
                                     "--config-file=" + (dir_ / "bus.conf").string()},
            std::vector<std::string>{});
        // Compares the beginning only, because the daemon adds its guid after the path.
        ASSERT_TRUE(daemon_->line().starts_with(address_));  // listening once it prints its address
    }

    void TearDown() override {
        // Clients go before the bus, and the folder last, since it holds the bus socket and
        // configuration.
        mock_.reset();
        daemon_.reset();
        folder_.reset();
    }

    // Points the system bus of a child program at the private daemon; the driver, the double and
    // the watcher all need it.
    std::vector<std::string> env() const { return {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}; }

    void start_logind() {
        // Assignment alone would not do: make_unique starts the new double before the old one is
        // destroyed.
        mock_.reset();  // the earlier double must give up the name first
        mock_ = std::make_unique<PipedPeer>(
            std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"}, env());
        // Returns once the driver has seen the double, so callers can add sessions straight away.
        drive({"wait-for-logind", std::to_string(mock_->pid())});
    }

    void drive(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/python3", kDriver};
        argv.insert(argv.end(), args.begin(), args.end());
        PipedPeer driver(argv, env());
        driver.close_input();
        // Waiting for the driver's exit makes drive synchronous, which keeps successive events in
        // order. As in write_input, a failure here is recorded but does not stop the calling test.
        ASSERT_EQ(driver.wait(20000), 0) << args[0] << ": " << driver.error_output();
    }

    // The watcher looks for its session at the start and exits with 1 if it finds none, so
    // sessions must be set up before this call.
    std::unique_ptr<PipedPeer> watch() {
        return std::make_unique<PipedPeer>(std::vector<std::string>{kWatcher}, env());
    }

    std::unique_ptr<test::TempDir> folder_;
    std::filesystem::path dir_;
    std::string address_;
    std::unique_ptr<PipedPeer> daemon_;
    std::unique_ptr<PipedPeer> mock_;
};

TEST_F(SessionWatchPeer, StartLinesFollowTheSession) {
    struct Case {
        std::string id;
        std::string active;
        std::string locked_hint;
        std::string first;
    } cases[] = {
        {"s1", "true", "false", "unlocked"},
        {"s2", "true", "true", "locked"},
        {"s3", "false", "false", "locked"},  // another session has the seat
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        start_logind();  // a fresh double, so that the user has this one session
        drive({"add-session", c.id, c.active});
        // Set before the watcher starts, so it shows in the first line and not as an event.
        drive({"locked-hint", c.id, c.locked_hint});
        auto watcher = watch();
        EXPECT_EQ(watcher->line(), c.first);
        EXPECT_EQ(watcher->line(), "wake");
        EXPECT_EQ(watcher->line(), "ready");
        // End of input is the watcher's signal to finish, and it counts as a normal exit.
        watcher->close_input();
        EXPECT_EQ(watcher->wait(), 0);
        EXPECT_EQ(watcher->rest_of_output(), "");
        EXPECT_EQ(watcher->error_output(), "");
    }
}

TEST_F(SessionWatchPeer, LockUnlockSleepWakeAndEndOfInput) {
    start_logind();
    drive({"add-session", "c1", "true"});
    auto watcher = watch();
    ASSERT_EQ(watcher->line(), "unlocked");
    ASSERT_EQ(watcher->line(), "wake");
    ASSERT_EQ(watcher->line(), "ready");

    drive({"lock", "c1"});
    EXPECT_EQ(watcher->line(), "locked");
    drive({"locked-hint", "c1", "true"});
    // Repeated states are printed again, not merged: the lock request and the hint each give a
    // line.
    EXPECT_EQ(watcher->line(), "locked");
    drive({"locked-hint", "c1", "false"});
    EXPECT_EQ(watcher->line(), "unlocked");
    drive({"unlock", "c1"});
    // An unlock request reports the current state; the hint is already false, so the line repeats.
    EXPECT_EQ(watcher->line(), "unlocked");
    drive({"active", "c1", "false"});
    // The hint is still false here; losing the foreground is enough to count as locked.
    EXPECT_EQ(watcher->line(), "locked");
    drive({"active", "c1", "true"});
    EXPECT_EQ(watcher->line(), "unlocked");
    // A property named as invalidated, without its value, is read afresh.
    drive({"quiet-set", "c1", "LockedHint", "true"});
    drive({"invalidate", "c1", "LockedHint"});
    EXPECT_EQ(watcher->line(), "locked");
    // The opposite direction matters: a watcher that took any invalidation as locked would pass
    // the first half alone.
    drive({"quiet-set", "c1", "LockedHint", "false"});
    drive({"invalidate", "c1", "LockedHint"});
    EXPECT_EQ(watcher->line(), "unlocked");
    // Any output caused by these bytes would be read in place of the sleep line expected next. It
    // also shows that data, unlike end of input, does not stop the watcher.
    watcher->write_input("ignored bytes\n");  // read and dropped
    drive({"sleep"});
    EXPECT_EQ(watcher->line(), "sleep");
    drive({"locked-hint", "c1", "true"});
    EXPECT_EQ(watcher->line(), "locked");
    drive({"wake"});
    // Waking reports the state before the wake line; the hint set during sleep still holds.
    EXPECT_EQ(watcher->line(), "locked");
    EXPECT_EQ(watcher->line(), "wake");

    watcher->close_input();
    EXPECT_EQ(watcher->wait(), 0);
    EXPECT_EQ(watcher->rest_of_output(), "");
    EXPECT_EQ(watcher->error_output(), "");
}

// The session watched is the one this process runs in, else the user's display session;
// events of the user's other sessions print nothing.
TEST_F(SessionWatchPeer, WatchesTheProcessSessionElseTheDisplaySession) {
    using Steps = std::vector<std::vector<std::string>>;
    // In the first two cases session a is locked and b is not, so the first line alone tells which
    // one was chosen.
    struct Case {
        const char* what;
        Steps setup;
        std::string first;
        Steps events;  // after "ready"; only the watched session's print
        std::vector<std::string> lines;
    } cases[] = {
        {"own session before the display session",
         {{"add-session", "a", "true"},
          {"add-session", "b", "true"},
          {"locked-hint", "a", "true"},
          {"display", "b"},
          {"pid-session", "a"}},
         "locked",
         {{"unlock", "b"}, {"lock", "b"}, {"lock", "a"}},
         {"locked"}},
        {"display session of a user with several",
         {{"add-session", "a", "true"}, {"add-session", "b", "true"}, {"locked-hint", "a", "true"}, {"display", "b"}},
         "unlocked",
         {{"lock", "a"}, {"unlock", "a"}, {"lock", "b"}},
         {"locked"}},
        // "Active" missing counts as false: a session not known to be in front is reported locked
        {"session without Active", {{"add-bare-session", "x"}, {"display", "x"}}, "locked", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_logind();
        for (const auto& step : c.setup) drive(step);
        auto watcher = watch();
        EXPECT_EQ(watcher->line(), c.first);
        EXPECT_EQ(watcher->line(), "wake");
        EXPECT_EQ(watcher->line(), "ready");
        for (const auto& step : c.events) drive(step);
        for (const auto& expected : c.lines) EXPECT_EQ(watcher->line(), expected);
        watcher->close_input();
        EXPECT_EQ(watcher->wait(), 0);
        // A stray line can look like the expected one: in the first case, a line for locking b
        // would also read "locked". It is the empty remainder that shows the other session printed
        // nothing.
        EXPECT_EQ(watcher->rest_of_output(), "");
        EXPECT_EQ(watcher->error_output(), "");
    }
}

TEST_F(SessionWatchPeer, NoSessionExitsOneWithoutOutput) {
    auto check = [&](const char* what, std::vector<std::string> environment) {
        SCOPED_TRACE(what);
        // Its input stays open, so the exit comes from finding no session and not from end of
        // input.
        PipedPeer watcher({kWatcher}, environment);
        EXPECT_EQ(watcher.wait(), 1);
        EXPECT_EQ(watcher.rest_of_output(), "");
        EXPECT_EQ(watcher.error_output(), "");
    };
    // The checks build on one another, from no socket to two sessions, so their order matters:
    // nothing takes back a session or the double once added.
    check("no bus", {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_ / "missing").string()});
    check("bus without logind", env());
    start_logind();
    check("logind without a session of the user", env());
    drive({"add-session", "a", "true"});
    drive({"add-session", "b", "true"});
    // With neither session marked for display the choice is ambiguous, and the watcher must give
    // up rather than pick one.
    check("two sessions and no display session", env());
}

}  // namespace
}  // namespace trelvik::session_watch
