// SSH sessions of the real backend against a real sshd on 127.0.0.1: the host key
// check before any login, the shell through polls, replacing and ending sessions.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/backend/remote/support/peers.hpp"
#include "tests/backend/remote/support/remote_steps.hpp"
#include "tests/support/loopback.hpp"

namespace trelvik::testing {
namespace {

class SshSessions : public ::testing::Test {
protected:
    void SetUp() override {
        // The idle time of three seconds lets the "polls stop" case below finish soon. It applies
        // to every test of this fixture, so a session that must stay open has to be polled more
        // often than that.
        backend = std::make_unique<BackendProcess>(BackendOptions{
            data.path(), {{"TRELVIK_REMOTE_IDLE_MS", "3000"}}, RLIM_INFINITY, data.path() / "stderr.log"});
        create_store(*backend);
        server = add_ssh_server(*backend, sshd, "alpha");
        sshd.start();
    }

    // The shell's process id, to watch it end.
    pid_t shell_pid(const std::string& session) {
        // The typed line shows "%s", only the printed one the number.
        std::string out = read_shell_until(*backend, session, "printf 'pid:%s:\\n' $$\n", ":\r\n");
        // Searches from the end, because the terminal also echoes the typed line, which contains
        // "pid:" too. With "pid:4711:\r\n" at the start, start is 0 and end is 8, so 8 - 0 - 4 = 4
        // characters are read from position 4.
        auto end = out.rfind(":\r\n");
        auto start = out.rfind("pid:", end);
        return static_cast<pid_t>(std::stol(out.substr(start + 4, end - start - 4)));
    }

    // The order of the members counts. sshd is built from the path of peer, which must exist by
    // then, and destruction runs backwards: first the backend, then sshd, and the two directories
    // last.
    TempDir data;
    TempDir peer;
    SshServer sshd{peer.path()};
    std::unique_ptr<BackendProcess> backend;
    std::string server;
};

TEST_F(SshSessions, TheHostKeyIsShownAsSshKeygenPrintsItAndPinnedOnlyWhenConfirmed) {
    // Without a pin nothing is even sent to the server.
    EXPECT_TRUE(has(backend->error("ssh-open", {{"id", server}}), "noch nicht bestätigt"));
    EXPECT_TRUE(has(backend->error("ssh-test", {{"id", server}}), "noch nicht bestätigt"));
    EXPECT_FALSE(has(sshd.log(), "Connection from"));

    json scan = backend->result("host-scan", {{"id", server}});
    EXPECT_EQ(scan["fingerprint"], sshd.host_fingerprint());
    EXPECT_EQ(scan["host"], "127.0.0.1");
    EXPECT_EQ(scan["port"], sshd.port());
    EXPECT_TRUE(has(scan.value("notice", ""), "ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub"));
    // The scan only reports the key. The store has no pin until host-confirm has succeeded.
    EXPECT_TRUE(backend->result("snapshot")["hostPins"].empty());

    // A confirmation must name the scan's own fingerprint, and a scan confirms once.
    EXPECT_TRUE(has(
        backend->error("host-confirm", {{"confirmed", true}, {"fingerprint", "SHA256:x"}, {"scanId", scan["scanId"]}}),
        "gehört nicht zu dieser Prüfung"));
    scan = backend->result("host-scan", {{"id", server}});
    EXPECT_TRUE(has(backend->error("host-confirm",
                                   {{"confirmed", true}, {"fingerprint", scan["fingerprint"]}, {"scanId", "other"}}),
                    "abgelaufen"));
    // The same scan as in the refused call before: a wrong scan id does not use it up. The
    // successful confirmation does, so repeating the identical call is answered as expired.
    backend->result("host-confirm",
                    {{"confirmed", true}, {"fingerprint", scan["fingerprint"]}, {"scanId", scan["scanId"]}});
    EXPECT_TRUE(
        has(backend->error("host-confirm",
                           {{"confirmed", true}, {"fingerprint", scan["fingerprint"]}, {"scanId", scan["scanId"]}}),
            "abgelaufen"));

    json pins = backend->result("snapshot")["hostPins"];
    ASSERT_EQ(pins.size(), 1u);
    // Compares the whole object, so a further field in the stored pin, such as the scan id, would
    // fail here.
    EXPECT_EQ(pins[0], (json{{"fingerprint", sshd.host_fingerprint()}, {"host", "127.0.0.1"}, {"port", sshd.port()}}));
    // A second confirmation of the same address replaces the pin instead of adding one.
    pin_host_key(*backend, server);
    EXPECT_EQ(backend->result("snapshot")["hostPins"].size(), 1u);
}

TEST_F(SshSessions, AShellTakesInputInOrderAndFollowsTheReportedSize) {
    pin_host_key(*backend, server);
    std::string session = open_ssh(*backend, server);

    // Several polls of input, each written after the one before.
    for (const char* part : {"echo fir", "st-$((6*7))", "-end\n"})
        backend->result("ssh-io", {{"inputBase64", base64_of(part)}, {"sessionId", session}});
    // The three parts join to "echo first-$((6*7))-end". The terminal's echo shows the formula,
    // and only the shell's output has the 42, so a match proves that the command ran and not just
    // that it was typed. The other tests use arithmetic in the same way.
    read_shell_until(*backend, session, "", "first-42-end");

    backend->result("ssh-resize", {{"columns", 123}, {"rows", 45}, {"sessionId", session}});
    // stty prints rows before columns, the reverse of the order in the request above.
    read_shell_until(*backend, session, "stty size\n", "45 123");

    // One value of each pair is out of range while the other is acceptable, so both limits of the
    // columns and the upper one of the rows are tried separately.
    for (auto [columns, rows] : {std::pair{1, 24}, std::pair{501, 24}, std::pair{80, 301}})
        EXPECT_TRUE(has(backend->error("ssh-resize", {{"columns", columns}, {"rows", rows}, {"sessionId", session}}),
                        "ganze Zahl"));
    EXPECT_TRUE(has(backend->error("ssh-io", {{"inputBase64", "not base64"}, {"sessionId", session}}), "Base64"));
    // 65,537 bytes before the encoding, one more than the number named in the message.
    EXPECT_TRUE(
        has(backend->error("ssh-io", {{"inputBase64", base64_of(std::string(65'537, 'x'))}, {"sessionId", session}}),
            "65.536"));

    // The shell's end is reported after its last output.
    std::string out = read_shell_until(*backend, session, "echo bye-$((1+1)); exit\n", "bye-2");
    EXPECT_TRUE(wait_disconnected(*backend, session, std::chrono::seconds(10)));
}

TEST_F(SshSessions, AChangedHostKeyIsRefusedBeforeAnyLogin) {
    std::string old_fingerprint = pin_host_key(*backend, server)["fingerprint"];
    // The key is changed while sshd is down, and the pin in the store stays as it was. The next
    // connection therefore meets the same address with another key.
    sshd.stop();
    sshd.new_host_key();
    sshd.start();

    for (const char* method : {"ssh-open", "ssh-test"}) {
        std::string error = backend->error(method, {{"id", server}});
        EXPECT_TRUE(has(error, "stimmt nicht mit dem bestätigten überein")) << error;
        EXPECT_TRUE(has(error, old_fingerprint) && has(error, sshd.host_fingerprint())) << error;
        EXPECT_TRUE(has(error, "keine Anmeldedaten gesendet")) << error;
    }
    // sshd saw connections, but not one login attempt.
    std::string log = sshd.log();
    // Unlike the case without a pin, a connection is needed here, since the server shows its key
    // only during the key exchange. The login would come after that. Finding this line also proves
    // that the log is being written, without which the two absences below would mean nothing.
    EXPECT_TRUE(has(log, "Connection from")) << log;
    EXPECT_FALSE(has(log, "publickey")) << log;
    EXPECT_FALSE(has(log, "Accepted")) << log;

    json scan = backend->result("host-scan", {{"id", server}});
    EXPECT_TRUE(has(scan["notice"], "anderen Hostschlüssel")) << scan["notice"];
}

TEST_F(SshSessions, AKeyTheServerDoesNotKnowIsRefused) {
    std::string stranger = add_ssh_server(*backend, sshd, "stranger", false);
    // The host key is confirmed first, so that the refusal comes from the login and not from a
    // missing pin.
    pin_host_key(*backend, stranger);
    std::string error = backend->error("ssh-open", {{"id", stranger}});
    EXPECT_TRUE(has(error, "hat die Anmeldung als „" + current_user() + "“")) << error;
    EXPECT_TRUE(has(backend->error("ssh-test", {{"id", stranger}}), "abgelehnt"));
}

TEST_F(SshSessions, TheLoginTestReportsWhatWasChecked) {
    pin_host_key(*backend, server);
    json report = backend->result("ssh-test", {{"id", server}});
    EXPECT_EQ(report["hostKey"]["fingerprint"], sshd.host_fingerprint());
    // value() with a default turns a missing field into "", so the check fails and prints the
    // report instead of throwing.
    EXPECT_TRUE(has(report.value("serverBanner", ""), "SSH-2.0-OpenSSH")) << report.dump();
    EXPECT_TRUE(has(report.value("uname", ""), "Linux")) << report.dump();
    EXPECT_TRUE(has(report.value("authentication", ""), "alpha-key")) << report.dump();
}

TEST_F(SshSessions, ANewSessionReplacesTheOldOneOnceItStands) {
    pin_host_key(*backend, server);
    std::string first = open_ssh(*backend, server);
    // The process id is read while the session still runs. Once the session has been replaced, its
    // shell can no longer be asked, but the process can still be watched, as sshd runs on this
    // machine.
    pid_t first_shell = shell_pid(first);

    // A replacement that fails leaves the running session alone.
    std::string stranger = add_ssh_server(*backend, sshd, "stranger", false);
    pin_host_key(*backend, stranger);
    backend->error("ssh-open", {{"id", stranger}});
    read_shell_until(*backend, first, "echo still-$((2*3))\n", "still-6");

    std::string second = open_ssh(*backend, server);
    EXPECT_NE(second, first);
    read_shell_until(*backend, second, "echo second-$((3*3))\n", "second-9");
    // Polling the replaced session is not an error: the answer says that it is no longer
    // connected. The shell behind it must end as well, which the next line checks.
    EXPECT_EQ(backend->result("ssh-io", {{"inputBase64", ""}, {"sessionId", first}})["connected"], false);
    EXPECT_TRUE(wait_for_exit(first_shell, std::chrono::seconds(10)));
}

// Each way a session ends without the shell's own exit.
TEST_F(SshSessions, ASessionEndsOnCloseLockStoreSwitchAndWhenItsPollsStop) {
    pin_host_key(*backend, server);
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    // The lock must stay last: the cases share one backend, and no session can be opened once it
    // is locked. The check after the loop relies on that state too.
    const Case cases[] = {
        {"remote-close",
         [&] {
             backend->result("remote-close", {{"kind", "ssh"}});
         }},
        {"polls stop", [] {}},
        {"store switch",
         [&] {
             backend->result("team-select", {{"id", "local"}, {"offline", false}});
         }},
        {"lock", [&] { backend->result("lock"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string session = open_ssh(*backend, server);
        pid_t shell = shell_pid(session);
        c.end();
        // The limit has to be well above the idle time of three seconds, because in the "polls
        // stop" case nothing else ends the shell.
        EXPECT_TRUE(wait_for_exit(shell, std::chrono::seconds(20)));
    }
    // No session "x" was ever opened, yet the answer is APP_LOCKED: the lock is checked before the
    // session is looked up.
    EXPECT_TRUE(has(backend->error("ssh-io", {{"inputBase64", ""}, {"sessionId", "x"}}), "APP_LOCKED"));
}

// A silent server: connections are taken and held, but nothing is ever said.
class SilentListener {
public:
    SilentListener() {
        const test::LoopbackListener listener = test::listen_on_loopback(8);
        // Descriptor and port are set before the thread starts, because the thread reads fd_ at
        // once and without the mutex.
        fd_ = listener.fd;
        port_ = listener.port;
        taker_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                // held_ is filled by this thread and read by the test's thread in
                // wait_for_connection, so both take the mutex. The connections stay open in it
                // until the destructor; closing one would look like a hang-up to the client and
                // not like silence.
                std::lock_guard<std::mutex> guard(mutex_);
                held_.push_back(c);
            }
        });
    }
    ~SilentListener() {
        ::shutdown(fd_, SHUT_RDWR);
        // The shutdown makes the blocked accept fail, which ends the thread. The descriptor is
        // closed only after the join, so accept cannot run on a number that was given out again,
        // and held_ can then be read without the mutex.
        taker_.join();
        ::close(fd_);
        for (int c : held_) ::close(c);
    }
    int port() const { return port_; }
    bool wait_for_connection(std::chrono::milliseconds timeout) {
        return test::wait_until(test::deadline_in(timeout), [&] {
            std::lock_guard<std::mutex> guard(mutex_);
            return !held_.empty();
        });
    }

private:
    int fd_;
    int port_;
    std::thread taker_;
    std::mutex mutex_;
    std::vector<int> held_;
};

TEST_F(SshSessions, StatusAndLockAnswerWhileAConnectionIsBeingMade) {
    SilentListener silent;
    json id = backend->result("save-server", stamped(*backend, {{"server",
                                                                 {{"name", "silent"},
                                                                  {"host", "127.0.0.1"},
                                                                  {"port", silent.port()},
                                                                  {"user", "x"},
                                                                  {"protocol", "SSH"}}}}));
    // send does not wait for the answer; reply collects it further down. In between the test can
    // make other calls while the scan is still pending.
    auto scan = backend->send("host-scan", {{"id", id}});
    auto started = std::chrono::steady_clock::now();
    // Makes sure that the scan really hangs on the silent server before the lock comes. Otherwise
    // the lock could arrive before the connection was begun, and the test would check something
    // else.
    ASSERT_TRUE(silent.wait_for_connection(std::chrono::seconds(10)));
    EXPECT_EQ(backend->result("status")["workspace"]["unlocked"], true);
    backend->result("lock");
    json reply = backend->reply(scan);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(has(reply.value("error", ""), "abgebrochen")) << reply.dump();
    // The scan gave up on the lock, not on its own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(SshConnectFailures, EachFailureIsAClearGermanErrorAndTheBackendStaysUp) {
    TempDir data;
    // Shortens the time-out to 1.5 seconds, which the case with the silent listener has to wait
    // out in full.
    BackendProcess backend(BackendOptions{
        data.path(), {{"TRELVIK_REMOTE_TIMEOUT_MS", "1500"}}, RLIM_INFINITY, data.path() / "stderr.log"});
    create_store(backend);
    SilentListener silent;
    // Accepts and hangs up at once.
    const test::LoopbackListener hanging_up = test::listen_on_loopback(8);
    const int closing = hanging_up.fd;
    std::thread hang_up([&] {
        for (;;) {
            int c = ::accept(closing, nullptr, nullptr);
            if (c < 0) return;
            ::close(c);
        }
    });

    struct Case {
        const char* host;
        int port;
        const char* expected;
    };
    // Each case stops at a later stage: the name ending in .invalid never resolves, the free port
    // has no listener, the third peer takes the connection and closes it at once, and the last one
    // takes it and stays silent until the time-out.
    const Case cases[] = {
        {"no-such-host.invalid", 22, "konnte nicht aufgelöst werden"},
        {"127.0.0.1", test::free_port(), "abgelehnt"},
        {"127.0.0.1", hanging_up.port, "kam nicht zustande"},
        {"127.0.0.1", silent.port(), "Zeitüberschreitung"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        json id = backend.result(
            "save-server",
            stamped(backend,
                    {{"server",
                      {{"name", c.host}, {"host", c.host}, {"port", c.port}, {"user", "x"}, {"protocol", "SSH"}}}}));
        std::string error = backend.error("host-scan", {{"id", id}});
        EXPECT_TRUE(has(error, c.expected)) << error;
        // Asked after every failure, to show that the backend process still answers and has kept
        // its store open.
        EXPECT_EQ(backend.result("status")["workspace"]["unlocked"], true);
    }
    ::shutdown(closing, SHUT_RDWR);
    ::close(closing);
    // The thread leaves its loop when accept fails after the shutdown. It must be joined before
    // its object goes out of scope, as destroying a joinable std::thread ends the program.
    hang_up.join();
    EXPECT_EQ(read_file(data.path() / "stderr.log"), "");
}

}  // namespace
}  // namespace trelvik::testing
