// VNC sessions of the real backend against x11vnc on an Xvfb desktop with a password:
// the picture, the key and pointer events, the password from a stored entry, the SSH
// gateway, and a server that speaks no security type we have; and against TigerVNC's
// Xvnc, which offers TLS first and answers in its own choice of encodings.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/backend/remote/support/peers.hpp"
#include "tests/backend/remote/support/remote_steps.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/peers_required.hpp"

namespace trelvik::testing {
namespace {

// Seven characters long, so it fits the eight that classic VNC password authentication takes into
// account. The desktops are started with it and the tests send it in "vnc-open".
constexpr const char* kPassword = "Kl4ng!x";

// "code" is an X keysym: 0x61 is the letter a, which the probe logs in decimal as key 97.
json key(unsigned code, bool down) { return {{"code", code}, {"down", down}, {"type", "key"}}; }
// "buttons" is the state of all the buttons at that moment, not a change. A click therefore takes
// two events, 1 and then 0, at the same place.
json pointer(int x, int y, int buttons) { return {{"buttons", buttons}, {"type", "pointer"}, {"x", x}, {"y", y}}; }

// Each test gets its own store, its own password-protected desktop and its own backend process, so
// no profile or session outlives a test.
class VncSessions : public ::testing::Test {
protected:
    void SetUp() override {
        // The 5000 ms limit lets a peer that falls silent end in an error while the test waits.
        // The backend's stderr goes to a file in the data folder, which several tests read back
        // and expect to be empty.
        backend = std::make_unique<BackendProcess>(BackendOptions{
            data.path(), {{"TRELVIK_REMOTE_TIMEOUT_MS", "5000"}}, RLIM_INFINITY, data.path() / "stderr.log"});
        create_store(*backend);
    }

    // Returns the new record's id. The SSH address in it is only filler for a direct session: the
    // desktop's address comes from the VNC profile that is attached afterwards.
    std::string add_server(const std::string& name) {
        return backend
            ->result("save-server",
                     stamped(*backend,
                             {{"server", {{"name", name}, {"host", "127.0.0.1"}, {"port", 22}, {"protocol", "SSH"}}}}))
            .get<std::string>();
    }

    // A later call for the same server replaces the profile, and the next "vnc-open" goes by the
    // new one; several tests depend on this.
    void set_profile(const std::string& server, json profile) {
        backend->result("save-vnc-profile", stamped(*backend, {{"id", server}, {"profile", profile}}));
    }

    // With an empty credential the profile names no stored entry, so the password has to come with
    // "vnc-open".
    json direct_profile(int port, const std::string& credential = "") {
        return {{"transport", "direct"},
                {"host", "127.0.0.1"},
                {"port", port},
                {"gatewayId", ""},
                {"credentialId", credential}};
    }

    // Polls until a frame arrives in which the probe's window shows; returns that reply.
    // (x11vnc may send its first picture before it has read the whole screen.)
    json probe_frame(const std::string& session) {
        // Both start as JSON null. `shown` is set only by a frame with the probe's colour, while
        // `last` keeps the newest frame of whatever content as the fallback result.
        json last, shown;
        // "vnc-io" is also how a picture is fetched, so an empty event list serves as a plain
        // poll. A reply without "frame" just means another round.
        test::wait_until(test::deadline_in(std::chrono::seconds(20)), [&] {
            json r = backend->result("vnc-io", {{"inputEvents", json::array()}, {"sessionId", session}});
            if (r.contains("frame")) {
                // This only tells that the colour occurs somewhere in the text; where it lies is
                // checked later with pixel().
                if (r["frame"].get_ref<const std::string&>().find("12AB34FF") != std::string::npos) shown = r;
                last = r;
            }
            // An EXPECT, because the lambda returns a bool and a fatal assertion would need a bare
            // return. The dump is cut to 300 characters since a frame takes eight per pixel.
            EXPECT_EQ(r["connected"], true) << r.dump().substr(0, 300);
            // A lost connection ends the wait too, so a dead session fails at once instead of
            // using up the 20 seconds.
            return !shown.is_null() || r["connected"] != true;
        });
        if (!shown.is_null()) return shown;
        ADD_FAILURE() << "no frame showed the probe";
        return last;
    }

    // The frame is one text of eight hex digits per pixel, row after row without separators. At a
    // width of 100, pixel (3, 2) starts at (2 * 100 + 3) * 8 = 1624.
    static std::string pixel(const json& reply, int x, int y) {
        std::size_t at =
            (static_cast<std::size_t>(y) * reply["width"].get<std::size_t>() + static_cast<std::size_t>(x)) * 8;
        return reply["frame"].get<std::string>().substr(at, 8);
    }

    // Uses the fixture's own desktop. In the overload below, `desktop` is the parameter and hides
    // the member, so a test with a second server reads that server's event log.
    void check_desktop_and_input(const std::string& session) { check_desktop_and_input(session, desktop); }
    // The desktop as the probe paints it, and input that reaches the probe in order.
    void check_desktop_and_input(const std::string& session, const VncDesktop& desktop) {
        // Waiting for the probe's colour also makes sure that its window is up before input is
        // sent to it.
        json r = probe_frame(session);
        // The size is asserted before pixel() is used, because pixel() derives its offsets from
        // the width in the reply. A failed ASSERT leaves only this helper; the calling test goes
        // on.
        ASSERT_EQ(r["width"], VncDesktop::kWidth);
        ASSERT_EQ(r["height"], VncDesktop::kHeight);
        const std::string& frame = r["frame"].get_ref<const std::string&>();
        ASSERT_EQ(frame.size(), std::size_t{VncDesktop::kWidth} * VncDesktop::kHeight * 8);
        EXPECT_EQ(frame.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        // One point inside the probe, its top right corner, and the pixel just left of its top
        // left corner. Together they catch a picture that is shifted sideways or has a wrong row
        // length, which a single inner point could miss.
        EXPECT_EQ(pixel(r, VncDesktop::kProbeX + 10, VncDesktop::kProbeY + 10), "12AB34FF");
        EXPECT_EQ(pixel(r, VncDesktop::kProbeX + VncDesktop::kProbeSize - 1, VncDesktop::kProbeY), "12AB34FF");
        EXPECT_NE(pixel(r, VncDesktop::kProbeX - 1, VncDesktop::kProbeY), "12AB34FF");

        const int x = VncDesktop::kProbeX + 50, y = VncDesktop::kProbeY + 60;
        // The pointer first moves there with no button held, then presses and releases. All three
        // events travel in one request, so this covers the order within a list.
        backend->result("vnc-io", {{"inputEvents", {pointer(x, y, 0), pointer(x, y, 1), pointer(x, y, 0)}},
                                   {"sessionId", session}});
        // The second key goes down in this request and comes up in the next, so a key must stay
        // held between requests and the order must hold across them.
        backend->result(
            "vnc-io", {{"inputEvents", {key(0x61, true), key(0x61, false), key(0x62, true)}}, {"sessionId", session}});
        backend->result("vnc-io", {{"inputEvents", {key(0x62, false)}}, {"sessionId", session}});
        // A reply to "vnc-io" does not mean that the probe has seen the input yet. Waiting for the
        // last event is enough, as the others have to come before it.
        ASSERT_TRUE(desktop.wait_for_events("key 98 up", std::chrono::seconds(10))) << desktop.events();
        std::string events = desktop.events();
        const std::string expected[] = {"button 1 down " + std::to_string(x) + " " + std::to_string(y),
                                        "button 1 up",
                                        "key 97 down",
                                        "key 97 up",
                                        "key 98 down",
                                        "key 98 up"};
        // Each search starts where the previous text was found, which proves the order yet lets
        // other log lines, such as pointer motion, stand in between.
        std::size_t at = 0;
        for (const auto& e : expected) {
            std::size_t found = events.find(e, at);
            ASSERT_NE(found, std::string::npos) << e << " missing or out of order in:\n" << events;
            at = found;
        }
    }

    // Order matters: `desktop` is built from the path of `peer`, and destruction runs backwards,
    // so the backend ends first, then the desktop, and the folders they use go last.
    TempDir data;
    TempDir peer;
    VncDesktop desktop{peer.path(), kPassword};
    std::unique_ptr<BackendProcess> backend;
};

TEST_F(VncSessions, ADirectSessionShowsTheDesktopAndCarriesInputInOrder) {
    std::string server = add_server("desk");
    set_profile(server, direct_profile(desktop.port()));
    json opened = backend->result("vnc-open", {{"id", server}, {"password", kPassword}});
    EXPECT_EQ(opened["serverId"], server);
    std::string session = opened["sessionId"];
    check_desktop_and_input(session);

    // An unchanged desktop is not sent again; a bad event list changes nothing.
    json again = backend->result("vnc-io", {{"inputEvents", json::array()}, {"sessionId", session}});
    EXPECT_EQ(again["connected"], true);
    // Each list breaks one rule: a key event without "down", a button mask one above 255, an
    // unknown type, and 257 events that are valid one by one, so that only their number can be
    // refused.
    for (const json& bad : {json::array({{{"type", "key"}, {"code", 97}}}),
                            json::array({{{"type", "pointer"}, {"x", 1}, {"y", 1}, {"buttons", 256}}}),
                            json::array({{{"type", "wheel"}}}), json(std::vector<json>(257, key(97, true)))})
        EXPECT_TRUE(has(backend->error("vnc-io", {{"inputEvents", bad}, {"sessionId", session}}), "Ungültige Anfrage"))
            << bad.dump();

    backend->result("remote-close", {{"kind", "vnc"}});
    // An id whose session was closed still gets a proper result with "connected" false, not an
    // error.
    EXPECT_EQ(backend->result("vnc-io", {{"inputEvents", json::array()}, {"sessionId", session}})["connected"], false);
}

TEST_F(VncSessions, TigerVncsXvncShowsTheDesktopAndTakesInputAfterItsOwnHandshake) {
    TRELVIK_REQUIRE_PEER(std::filesystem::exists("/usr/bin/Xvnc"), "TigerVNC's Xvnc is not installed");
    TempDir folder;
    // Runs beside the fixture's x11vnc desktop, which this test leaves unused.
    VncDesktop xvnc(folder.path(), kPassword, VncServer::xvnc);
    std::string server = add_server("tiger");
    set_profile(server, direct_profile(xvnc.port()));
    // It lists VeNCrypt before the VNC password: the password is what is chosen.
    std::string refused = backend->error("vnc-open", {{"id", server}, {"password", "Falsch99"}});
    // A refusal of the password itself shows that the handshake got as far as password
    // authentication and did not stop at the TLS type offered first.
    EXPECT_TRUE(has(refused, "hat das Passwort abgelehnt")) << refused;
    json opened = backend->result("vnc-open", {{"id", server}, {"password", kPassword}});
    check_desktop_and_input(opened["sessionId"], xvnc);
    backend->result("remote-close", {{"kind", "vnc"}});
    EXPECT_EQ(read_file(data.path() / "stderr.log"), "");
}

TEST_F(VncSessions, ThePasswordComesFromTheStoredEntryOrIsTypedAndIsNeverShown) {
    std::string server = add_server("desk");
    backend->result(
        "save-credential",
        stamped(*backend, {{"credential",
                            {{"name", "vnc"}, {"kind", "password"}, {"serverId", server}, {"secret", kPassword}}}}));
    // The store is new, so the entry just saved is the only one.
    std::string credential = backend->result("snapshot")["credentials"][0]["id"];

    set_profile(server, direct_profile(desktop.port(), credential));
    // An empty typed password together with a credential in the profile selects the stored secret.
    json opened = backend->result("vnc-open", {{"id", server}, {"password", ""}});
    EXPECT_EQ(probe_frame(opened["sessionId"])["width"], VncDesktop::kWidth);

    // Takes the stored entry out of the profile while the first session is still running, so the
    // attempts below have only the typed text to go by.
    set_profile(server, direct_profile(desktop.port()));
    struct Case {
        const char* typed;
        const char* expected;
    };
    // No password, a wrong one, and one that cannot be encoded: Ü, ï, ø and é are all in Latin-1,
    // so it is the euro sign alone that causes the last error.
    for (const Case& c : {Case{"", "verlangt ein Passwort"}, Case{"Falsch99", "hat das Passwort abgelehnt"},
                          Case{"Ünïcødé€", "außerhalb von Latin-1"}}) {
        std::string error = backend->error("vnc-open", {{"id", server}, {"password", c.typed}});
        EXPECT_TRUE(has(error, c.expected)) << error;
        // The empty text is contained in every string, so the check would fail for the first case
        // without saying anything.
        if (*c.typed != '\0') {
            EXPECT_FALSE(has(error, c.typed)) << error;
        }
    }
    // The failed attempts left the running session alone.
    EXPECT_EQ(
        backend->result("vnc-io", {{"inputEvents", json::array()}, {"sessionId", opened["sessionId"]}})["connected"],
        true);
    std::string stderr_text = read_file(data.path() / "stderr.log");
    EXPECT_FALSE(has(stderr_text, kPassword) || has(stderr_text, "Falsch99")) << stderr_text;
    EXPECT_EQ(stderr_text, "");
}

TEST_F(VncSessions, ThroughTheSshGatewayAfterItsHostKeyIsChecked) {
    TempDir ssh_folder;
    SshServer sshd(ssh_folder.path());
    std::string gateway = add_ssh_server(*backend, sshd, "gateway");
    sshd.start();
    std::string server = add_server("desk");
    set_profile(server, {{"transport", "ssh"},
                         {"host", "127.0.0.1"},
                         {"port", desktop.port()},
                         {"gatewayId", gateway},
                         {"credentialId", ""}});
    EXPECT_TRUE(has(backend->error("vnc-open", {{"id", server}, {"password", kPassword}}), "noch nicht bestätigt"));
    // The SSH server saw no connection at all: an unconfirmed host key is refused before the
    // gateway is dialled.
    EXPECT_FALSE(has(sshd.log(), "Connection from"));

    pin_host_key(*backend, gateway);
    json opened = backend->result("vnc-open", {{"id", server}, {"password", kPassword}});
    check_desktop_and_input(opened["sessionId"]);

    // The gateway's own desktop: "" names the server itself.
    set_profile(gateway, {{"transport", "ssh"},
                          {"host", "127.0.0.1"},
                          {"port", desktop.port()},
                          {"gatewayId", ""},
                          {"credentialId", ""}});
    json own = backend->result("vnc-open", {{"id", gateway}, {"password", kPassword}});
    EXPECT_EQ(probe_frame(own["sessionId"])["height"], VncDesktop::kHeight);
    // A port nobody listens on behind the gateway.
    set_profile(gateway, {{"transport", "ssh"},
                          {"host", "127.0.0.1"},
                          {"port", test::free_port()},
                          {"gatewayId", ""},
                          {"credentialId", ""}});
    // The gateway's key is pinned and its SSH login worked just before, so the failure reported
    // here is that of the second hop, from the gateway to the port.
    EXPECT_TRUE(has(backend->error("vnc-open", {{"id", gateway}, {"password", kPassword}}), "konnte keine Verbindung"));
}

// Servers that accept and then say something we cannot use.
class FakeVncServer {
public:
    // The socket is already listening when the thread starts, so port() is valid and a client can
    // connect as soon as the constructor returns. Connections are served one at a time.
    explicit FakeVncServer(std::string greeting) : greeting_(std::move(greeting)) {
        const test::LoopbackListener listener = test::listen_on_loopback(4);
        fd_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                // Accept fails once the destructor has shut the socket down; this is the only way
                // out of the loop.
                if (c < 0) return;
                // With an empty greeting the connection is closed straight after it is accepted,
                // which plays the server that hangs up.
                if (!greeting_.empty()) {
                    // An RFB version line is exactly 12 bytes, newline included. The rest of the
                    // greeting has to wait until the client has sent its own version.
                    [[maybe_unused]] auto n = ::write(c, greeting_.data(), 12);
                    char version[12];
                    [[maybe_unused]] auto m = ::read(c, version, sizeof version);
                    // A greeting of just the version line leaves zero bytes to write here, so the
                    // client gets no security types and waits.
                    [[maybe_unused]] auto k = ::write(c, greeting_.data() + 12, greeting_.size() - 12);
                    char rest[64];
                    // Keeps the connection open until the client sends something or closes.
                    // Without it the silent server would look like one that hangs up, and the
                    // timeout case would not be reached.
                    [[maybe_unused]] auto r = ::read(c, rest, sizeof rest);
                }
                ::close(c);
            }
        });
    }
    // The shutdown wakes the thread from accept, so it must come before the join. The descriptor
    // is closed only after the join, while no other thread can still be using it.
    ~FakeVncServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    std::string greeting_;
    int fd_;
    int port_;
    std::thread thread_;
};

TEST_F(VncSessions, AServerWithoutAUsableSecurityTypeOrThatHangsUpIsAClearError) {
    std::string server = add_server("odd");
    struct Case {
        std::string greeting;  // version line, then what follows the client's version
        const char* expected;
    };
    // From version 3.8 on, a count byte comes before the list of types, so "\x01\x63" offers the
    // single type 99; version 3.3 sends one type as four bytes. The explicit lengths keep the zero
    // bytes, at which a plain literal would end.
    const Case cases[] = {
        {std::string("RFB 003.008\n") + std::string("\x01\x63", 2), "Sicherheitsverfahren"},
        // TLS types that libvncclient would speak, but nothing could check inside them.
        {std::string("RFB 003.008\n") + std::string("\x01\x13", 2), "Sicherheitsverfahren"},
        {std::string("RFB 003.003\n") + std::string("\0\0\0\x12", 4), "Sicherheitsverfahren"},
        {"", "kam nicht zustande"},
        {"RFB 003.008\n", "Zeitüberschreitung"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        FakeVncServer fake(c.greeting);
        // The same server record is used throughout; only its profile moves to the port of the
        // current fake.
        set_profile(server, direct_profile(fake.port()));
        std::string error = backend->error("vnc-open", {{"id", server}, {"password", kPassword}});
        EXPECT_TRUE(has(error, c.expected)) << error;
        EXPECT_FALSE(has(error, kPassword));
    }
    EXPECT_EQ(read_file(data.path() / "stderr.log"), "");
}

}  // namespace
}  // namespace trelvik::testing
