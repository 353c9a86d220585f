/*
 * Checks how SSH and VNC sessions are opened, switched, closed and polled, judged by the requests
 * in the log, the page shown and the form opened. ready_state() gives a store in which both
 * servers can be connected to at once, and the tests then take single conditions away. Nothing
 * answers by itself: a request stays under way until a test pushes its reply and drains it, and
 * some checks rest on that.
 */
#include "app/remote_sessions.hpp"

#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

json server(std::string id, std::string name, json extra = json::object()) {
    json record = {{"id", id},   {"name", name},   {"protocol", "SSH"}, {"host", "10.0.0." + id.substr(1)},
                   {"port", 22}, {"user", "root"}, {"keyId", "k1"}};
    record.update(extra);
    return record;
}

// A store in which s1 and s2 are ready for SSH: the key k1 exists, its private part is at hand,
// and each host has a pinned fingerprint for port 22. The pins hold for host and port together.
json ready_state(json context = {{"id", "local"}, {"revision", 7}}) {
    json state = sample_state(std::move(context));
    state["servers"] = {server("s1", "alpha"), server("s2", "beta")};
    state["keys"] = {{{"id", "k1"}, {"name", "admin"}}};
    state["privateKeyIds"] = {"k1"};
    state["hostPins"] = {{{"host", "10.0.0.1"}, {"port", 22}, {"fingerprint", "SHA256:a"}},
                         {{"host", "10.0.0.2"}, {"port", 22}, {"fingerprint", "SHA256:b"}}};
    return state;
}

class RemoteSessions : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        unlock(ready_state());
        app->nav.open_for_server("s1", Page::Overview);
    }
    // Makes the session from the reply alone, without a request before it. The log is emptied
    // afterwards, so that a test counts only what it causes itself.
    void connect_ssh(const char* server_id) {
        push_ok("ssh-open", {{"serverId", server_id}, {"sessionId", "ssh-1"}});
        drain();
        log->sent.clear();
    }
};

TEST_F(RemoteSessions, OpeningFollowsTheServersReadiness) {
    // An unusable key has two outcomes. While k1 can still be chosen, a form opens on the keys
    // page; once k1 is archived there is nothing to choose, and only the page is shown. Port 2222
    // has no pin although the host has one for port 22, so a scan is sent. The protocol is
    // compared with its case: "ssh" is not "SSH".
    const struct {
        const char* name;
        json extra;      // changes to server s1
        json state_key;  // replaces the state's "keys" when not null
        Methods sent;
        Page page;
        bool form;
    } cases[] = {
        {"ready", json::object(), nullptr, {"ssh-open"}, Page::SshConsole, false},
        {"no user", {{"user", " "}}, nullptr, {}, Page::Overview, true},
        {"key without private part", {{"keyId", "k2"}}, nullptr, {}, Page::Keys, true},
        {"no usable key at all",
         {{"keyId", "k2"}},
         json::array({{{"id", "k1"}, {"archived", true}}}),
         {},
         Page::Keys,
         false},
        {"host key unconfirmed", {{"port", 2222}}, nullptr, {"host-scan"}, Page::Overview, false},
        {"archived", {{"archived", true}}, nullptr, {}, Page::Overview, false},
        {"not SSH", {{"protocol", "ssh"}}, nullptr, {}, Page::Overview, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json state = ready_state();
        if (!c.state_key.is_null()) state["keys"] = c.state_key;
        // Each row starts from a fresh state, the overview page and no form, as the row before may
        // have left the keys page or a form open.
        unlock(state);
        app->nav.open(Page::Overview);
        app->dialogs.form.discard();
        // The changed record is only passed in; the state still lists s1 unchanged. The outcome
        // must therefore follow the argument and not a lookup by id.
        open_ssh_session(*app, server("s1", "alpha", c.extra));
        EXPECT_EQ(take_sent(), c.sent);
        EXPECT_EQ(app->nav.page(), c.page);
        EXPECT_EQ(app->dialogs.form.has_value(), c.form);
    }
}

TEST_F(RemoteSessions, WithoutWriteRightsTheUserIsToldWhoCanHelp) {
    unlock(ready_state({{"id", "team"}, {"revision", 1}, {"readOnly", true}}));
    // In a writable store a missing user opens a form, as the "no user" row above shows. Here the
    // form could not be saved, so a message takes its place.
    open_ssh_session(*app, server("s1", "alpha", {{"user", ""}}));
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->error_message,
              "Für den SSH-Zugang muss jemand mit Schreibrechten Benutzer und privaten Schlüssel zuordnen.");
}

TEST_F(RemoteSessions, AnotherServerWhileConnectedAsksToSwitch) {
    connect_ssh("s1");
    open_ssh_session(*app, server("s2", "beta"));
    EXPECT_TRUE(log->sent.empty());
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "SSH-Sitzung wechseln");
    EXPECT_EQ(app->dialogs.form->action, "ssh-open");
    EXPECT_EQ(app->dialogs.form->params, json({{"id", "s2"}}));
    EXPECT_EQ(app->dialogs.form->confirmation, "Die Sitzung auf alpha schließen, sobald die Verbindung zu beta steht.");

    // The running session's server is gone from the inventory: its id stands in.
    app->sessions.ssh.server_id = "s9";
    // The form from the first call is still open, and this call must replace it, which the new
    // text proves.
    open_ssh_session(*app, server("s2", "beta"));
    EXPECT_EQ(app->dialogs.form->confirmation, "Die Sitzung auf s9 schließen, sobald die Verbindung zu beta steht.");

    app->dialogs.form.discard();
    app->sessions.ssh.server_id = "s1";
    open_ssh_session(*app, server("s1", "alpha"));  // its own running session is shown
    EXPECT_TRUE(log->sent.empty());
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->nav.page(), Page::SshConsole);
}

TEST_F(RemoteSessions, ClosingEndsTheSessionAtOnceAndOnlyOnce) {
    connect_ssh("s1");
    app->sessions.ssh.pending_input = {'l', 's'};
    app->sessions.ssh.terminal.screen.feed("hallo");
    EXPECT_FALSE(close_remote_session(*app, Page::Overview));
    EXPECT_TRUE(close_remote_session(*app, Page::SshConsole));
    EXPECT_EQ(log->sent.back().args["kind"], "ssh");
    EXPECT_FALSE(app->sessions.ssh.connected);
    EXPECT_TRUE(app->sessions.ssh.session_id.empty());
    // A close forgets the session id, the input and the screen but keeps the server's id, for VNC
    // below as well. LiveSessions::end_all() clears that too.
    EXPECT_EQ(app->sessions.ssh.server_id, "s1");
    EXPECT_TRUE(app->sessions.ssh.pending_input.empty());
    EXPECT_EQ(app->sessions.ssh.terminal.screen.text_between({0, 0}, {0, 79}), "");
    EXPECT_FALSE(close_remote_session(*app, Page::VncViewer)) << "a close is still under way";

    // Answers the first close, so that it is no longer under way when the VNC session is to be
    // closed.
    push_ok("remote-close", nullptr);
    drain();
    push_ok("vnc-open", {{"serverId", "s2"}, {"sessionId", "vnc-1"}});
    drain();
    // Stands for input not sent yet. An empty event will do, as only the length of the queue is
    // checked.
    app->sessions.vnc.input.queue.push_back({});
    log->sent.clear();
    EXPECT_TRUE(close_remote_session(*app, Page::VncViewer));
    EXPECT_EQ(log->sent.back().args["kind"], "vnc");
    EXPECT_FALSE(app->sessions.vnc.connected);
    EXPECT_TRUE(app->sessions.vnc.input.queue.empty());
    EXPECT_EQ(app->sessions.vnc.server_id, "s2");
}

TEST_F(RemoteSessions, PollsCarryAtMost64KiBAndWaitForTheAnswer) {
    connect_ssh("s1");
    // Three bytes more than one poll may carry: 65536 go out and 3 stay queued.
    app->sessions.ssh.pending_input.assign(65536 + 3, 'a');
    // The pause must be longer than 100 ms, so nothing goes at 100 and the poll goes at 101. The
    // 200 ms added later would be enough by that rule, which leaves the missing answer as the only
    // thing holding the last poll back.
    clock.advance(std::chrono::milliseconds(100));
    poll_remote_sessions(*app);
    EXPECT_TRUE(log->sent.empty()) << "exactly 100 ms is not enough";
    clock.advance(std::chrono::milliseconds(1));
    poll_remote_sessions(*app);
    ASSERT_EQ(take_sent(), Methods{"ssh-io"});
    EXPECT_EQ(app->sessions.ssh.pending_input.size(), 3u);
    clock.advance(std::chrono::milliseconds(200));
    poll_remote_sessions(*app);
    EXPECT_TRUE(log->sent.empty()) << "the first poll is unanswered";
}

TEST_F(RemoteSessions, TheVncPageAsksForAProfileFirst) {
    open_vnc_page(*app, server("s1", "alpha"));
    EXPECT_EQ(app->nav.page(), Page::VncViewer);
    EXPECT_EQ(app->nav.previous_page(), Page::Overview);
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "VNC-Verbindung einrichten");

    app->dialogs.form.discard();
    // A "vnc" entry that names just a host counts as a profile, so the viewer opens without the
    // form.
    open_vnc_page(*app, server("s1", "alpha", {{"vnc", {{"host", "127.0.0.1"}}}}));
    EXPECT_FALSE(app->dialogs.form.has_value());
}

}  // namespace
}  // namespace trelvik::testing
