// The SSH console and VNC viewer pages drawn headless: which view each session
// state shows, what their buttons send, and what typing, pasting and resizing
// hand to the session.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "../shell/dialog_test_support.hpp"
#include "app/remote_sessions.hpp"

namespace trelvik::testing {
namespace {

// Three servers that differ in what the pages look at. s1 has a key, a confirmed host key and no
// VNC profile; s2 is archived, without key or pin, and its direct VNC profile names a stored
// credential; s3 has a VNC profile through SSH with no credential. The tests rely on these
// differences, so a changed field here can alter what several of them expect.
json remote_state() {
    json state = sample_state();
    state["servers"] = json::array(
        {{{"id", "s1"},
          {"name", "alpha"},
          {"host", "10.0.0.1"},
          {"port", 22},
          {"protocol", "SSH"},
          {"user", "root"},
          {"keyId", "k1"},
          {"archived", false}},
         {{"id", "s2"},
          {"name", "beta"},
          {"host", "10.0.0.2"},
          {"protocol", "SSH"},
          {"archived", true},
          {"vnc",
           {{"transport", "direct"}, {"host", "10.0.0.9"}, {"port", 5901}, {"gatewayId", ""}, {"credentialId", "c1"}}}},
         {{"id", "s3"},
          {"name", "gamma"},
          {"host", "10.0.0.3"},
          {"protocol", "SSH"},
          {"vnc",
           {{"transport", "ssh"}, {"host", "127.0.0.1"}, {"port", 5900}, {"gatewayId", ""}, {"credentialId", ""}}}}});
    state["keys"] = json::array({{{"id", "k1"}, {"name", "alpha-key"}, {"fingerprint", "SHA256:abc"}}});
    state["privateKeyIds"] = json::array({"k1"});
    state["hostPins"] = json::array({{{"host", "10.0.0.1"}, {"port", 22}, {"fingerprint", "SHA256:host"}}});
    return state;
}

class RemotePages : public DialogFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        unlock(remote_state());
        quiet_status();
    }
    // Changes the page without drawing it; the nodes of the new page exist after the next frame.
    void on(const std::string& server, Page page) { app->nav.open_for_server(server, page); }
    // Sets the fields of a running session directly, so no ssh-open request is sent and the list
    // of sent requests starts without one.
    void live_ssh(const std::string& server = "s1") {
        app->sessions.ssh.server_id = server;
        app->sessions.ssh.session_id = "sess-1";
        app->sessions.ssh.connected = true;
    }
    // Copies the waiting bytes into a string, so that they can be compared with a literal.
    std::string pending() const {
        return {app->sessions.ssh.pending_input.begin(), app->sessions.ssh.pending_input.end()};
    }
    // False for a disabled node and for a missing one alike. Where that difference matters, a test
    // has to ask shown() as well.
    static bool enabled(const std::string& role, const std::string& label) {
        const AccessNode* node = find(role, label);
        return node != nullptr && node->enabled;
    }
};

TEST_F(RemotePages, TheConsoleShowsEachSessionState) {
    struct Case {
        std::string name;
        std::string server;
        bool connected;
        std::string session;
        std::vector<std::pair<std::string, std::string>> shown;
        std::vector<std::pair<std::string, std::string>> hidden;
    };
    // The page is always that of s1; server, connected flag and session id decide the view. A
    // session that ended keeps its id, so the terminal with its output stays on screen and the
    // button offers to connect again. With an empty id there is no terminal at all.
    const std::vector<Case> cases{
        {"no session",
         "",
         false,
         "",
         {{"button", "Verbinden"}, {"button", "Zugang einrichten"}},
         {{"textbox", "Terminal"},
          {"text", "Die aktive Sitzung gehört zu einem anderen Server. Verbinden ersetzt sie."}}},
        {"another server's session",
         "s2",
         true,
         "sess-2",
         {{"button", "Verbinden"},
          {"text", "Die aktive Sitzung gehört zu einem anderen Server. Verbinden ersetzt sie."}},
         {{"textbox", "Terminal"}}},
        {"connected",
         "s1",
         true,
         "sess-1",
         {{"button", "Trennen"},
          {"text", "Verbunden"},
          {"textbox", "Terminal"},
          {"text", "SSH-Terminal"},
          {"text", "root@10.0.0.1:22"}},
         {{"button", "Verbinden"}}},
        {"ended",
         "s1",
         false,
         "sess-1",
         {{"button", "Erneut verbinden"}, {"text", "Beendet"}, {"textbox", "Terminal"}},
         {{"button", "Trennen"}}},
    };
    for (const Case& c : cases) {
        // The rounds share one app, so all three fields are set each time and nothing is left over
        // from the case before.
        app->sessions.ssh.server_id = c.server;
        app->sessions.ssh.connected = c.connected;
        app->sessions.ssh.session_id = c.session;
        on("s1", Page::SshConsole);
        show();
        for (const auto& [role, label] : c.shown) EXPECT_TRUE(shown(role, label)) << c.name << ": " << label;
        for (const auto& [role, label] : c.hidden) EXPECT_FALSE(shown(role, label)) << c.name << ": " << label;
    }
}

TEST_F(RemotePages, AnArchivedServerCannotConnect) {
    on("s2", Page::SshConsole);
    show();
    EXPECT_FALSE(enabled("button", "Verbinden"));
    // Being archived blocks connecting, not setting up: this button still works and leads to the
    // Connections page.
    EXPECT_TRUE(enabled("button", "Zugang einrichten"));
    click("button", "Zugang einrichten");
    EXPECT_EQ(app->nav.page(), Page::Connections);
}

TEST_F(RemotePages, TheLiveTerminalReportsItsSizeAndTakesTyping) {
    live_ssh();
    on("s1", Page::SshConsole);
    frame();
    // The view's size differs from the first 80 x 24: the remote side is told.
    const BackendRequest* resize = sent("ssh-resize");
    // Stops the test here, as the pointer is used in the next lines.
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->args["sessionId"], "sess-1");
    // Compared with the terminal's own size instead of fixed numbers, because the size depends on
    // the font and the window.
    EXPECT_EQ(resize->args["columns"], app->sessions.ssh.terminal.columns);
    EXPECT_EQ(resize->args["rows"], app->sessions.ssh.terminal.rows);
    EXPECT_GT(app->sessions.ssh.terminal.columns, 80);

    // Typing reaches the shell only once the view holds the keyboard.
    const InputEvent a = chr(0xE4);  // ä
    // Sent before the view has the keyboard, and dropped for good: further down a single ä is
    // waiting, not two.
    gui.frame(*app, {a});
    EXPECT_EQ(pending(), "");
    click("textbox", "Terminal");
    EXPECT_TRUE(shown("text",
                      "Terminal aktiv · Strg+C unterbricht · Auswahl: Strg+Umschalt+C · Einfügen: "
                      "Strg+Umschalt+V / Kontextmenü · Strg+Umschalt+K: Server suchen"));
    gui.frame(*app, {a, key_press(GLFW_KEY_C, GLFW_MOD_CONTROL), key_press(GLFW_KEY_ENTER, 0)});
    // The bytes a shell expects: U+00E4 in UTF-8 is C3 A4, Ctrl+C becomes 03 and Enter a carriage
    // return.
    EXPECT_EQ(pending(), "\xC3\xA4\x03\r");

    // A paste the window system did not deliver is read from the clipboard, without ESC.
    clipboard.text = "echo \x1b[2Jhallo";
    // Empties what the typing above left, so the next comparison sees the paste alone.
    app->sessions.ssh.wipe_pending_input();
    // The key press comes without a paste event, which is the case where the page has to read the
    // clipboard itself.
    gui.frame(*app, {key_press(GLFW_KEY_V, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)});
    EXPECT_EQ(pending(), "echo [2Jhallo");
    // Now the clipboard holds no text. The paste adds nothing, and it does not count as an error
    // to show the user.
    clipboard.text.reset();
    app->sessions.ssh.wipe_pending_input();
    gui.frame(*app, {key_press(GLFW_KEY_V, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)});
    EXPECT_EQ(pending(), "");
    EXPECT_TRUE(app->error_message.empty());
}

TEST_F(RemotePages, AnOpeningSessionIsDrawnButTakesNoKeysAndReportsNoSize) {
    app->sessions.ssh.server_id = "s1";
    app->sessions.ssh.session_id = "sess-1";
    app->sessions.ssh.connected = false;
    // The request in flight is what makes this an opening session. The same fields without it are
    // the "ended" case of the state test, with a button to connect again.
    app->conn.in_flight.insert("ssh-open");
    on("s1", Page::SshConsole);
    show();
    EXPECT_TRUE(shown("text", "Verbindet …"));
    EXPECT_TRUE(shown("button", "Abbrechen"));
    EXPECT_EQ(sent("ssh-resize"), nullptr);
    // The click must not give the terminal the keyboard: the hint for an inactive terminal is
    // still shown afterwards.
    click("textbox", "Terminal");
    EXPECT_TRUE(shown("text", "Zum Schreiben ins Terminal klicken. Doppelklick wählt eine Zeile."));
}

TEST_F(RemotePages, TrennenClosesTheSessionAndGoesBack) {
    live_ssh();
    on("s1", Page::Overview);
    // Overview was opened first, so entering the live session from there gives the page to return
    // to.
    app->nav.enter_live_session(Page::SshConsole);
    click("button", "Trennen");
    EXPECT_EQ(count_sent("remote-close"), 1);
    // The session counts as closed as soon as the request is out; the test gives no reply to
    // remote-close.
    EXPECT_FALSE(app->sessions.ssh.connected);
    EXPECT_EQ(app->nav.page(), Page::Overview);
}

TEST_F(RemotePages, TheVncConnectViewFollowsTheProfile) {
    // No profile: "VNC verbinden" opens the profile form with the defaults.
    on("s1", Page::VncViewer);
    show();
    // Either role will do, since the test cares about the title being there and not about how it
    // is marked.
    EXPECT_TRUE(shown("heading", "VNC Viewer") || shown("text", "VNC Viewer"));
    EXPECT_TRUE(shown("password", "VNC-Passwort (falls erforderlich)"));
    click("button", "VNC verbinden");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "VNC-Verbindung einrichten");
    // Closes the form, so that the next page is drawn and clicked without a dialog over it.
    app->dialogs.close_form();

    // A stored password: no field, and the request carries an empty one.
    on("s2", Page::VncViewer);
    show();
    // Shows the profile's host and port, not the server's own address, 10.0.0.2.
    EXPECT_TRUE(shown("text", "10.0.0.9:5901 · Direkt"));
    EXPECT_FALSE(shown("password", "VNC-Passwort (falls erforderlich)"));
    EXPECT_FALSE(enabled("button", "VNC verbinden"));  // archived

    // A typed password goes with the request and is wiped; so is one left behind.
    on("s3", Page::VncViewer);
    show();
    EXPECT_TRUE(shown("text", "127.0.0.1:5900 · SSH-Tunnel"));
    // Put straight into the field's storage, which saves typing it through the GUI.
    app->sessions.vnc.password = "geheim";
    click("button", "VNC verbinden");
    const BackendRequest* open = sent("vnc-open");
    ASSERT_NE(open, nullptr);
    // The request keeps the password while the field's copy is gone, so it has to be copied into
    // the request before it is wiped.
    EXPECT_EQ(open->args["password"], "geheim");
    EXPECT_EQ(open->args["id"], "s3");
    EXPECT_TRUE(app->sessions.vnc.password.empty());
    EXPECT_TRUE(shown("text", "Verbindet …"));
    // With the request still unanswered the button is disabled, so a second click cannot open a
    // second session.
    EXPECT_FALSE(enabled("button", "VNC verbinden"));

    app->sessions.vnc.password = "vergessen";
    // Drawing the page of another server is enough to wipe the password; no connection is tried
    // here.
    on("s1", Page::VncViewer);
    show();
    EXPECT_TRUE(app->sessions.vnc.password.empty());
}

TEST_F(RemotePages, AConnectedDesktopWaitsForItsFirstPicture) {
    // A connected session with no picture yet, so the viewer shows the loading text in place of
    // the desktop.
    app->sessions.vnc.server_id = "s3";
    app->sessions.vnc.session_id = "v-1";
    app->sessions.vnc.connected = true;
    // Set although the session is already connected: drawing the connected view wipes it too.
    app->sessions.vnc.password = "alt";
    on("s3", Page::VncViewer);
    show();
    EXPECT_TRUE(shown("text", "Desktop wird geladen …"));
    EXPECT_TRUE(shown("button", "Trennen"));
    EXPECT_TRUE(shown("text", "VNC Viewer"));
    EXPECT_TRUE(app->sessions.vnc.password.empty());

    // Off the page, held keys and buttons are let go while the session runs on.
    app->sessions.vnc.input.pressed.insert(0x61);
    app->sessions.vnc.input.buttons = 1;
    on("s3", Page::Overview);
    // The release happens while the frame is drawn, not in the page change itself, so without this
    // line the queue would stay empty.
    frame();
    // Checked before the queue is indexed. The pointer event with no buttons comes first, then the
    // release of the key.
    ASSERT_EQ(app->sessions.vnc.input.queue.size(), 2u);
    EXPECT_EQ(app->sessions.vnc.input.queue[0], VncInputEvent::pointer(0, 0, 0));
    EXPECT_EQ(app->sessions.vnc.input.queue[1], VncInputEvent::key(0x61, false));
    EXPECT_TRUE(app->sessions.vnc.connected);
}

TEST_F(RemotePages, TheAccessCardTellsWhatALoginNeeds) {
    // s1 has what a login needs: keyId k1 leads to the key's name, privateKeyIds says its private
    // part is there, and the pin supplies the fingerprint.
    on("s1", Page::Connections);
    show();
    EXPECT_TRUE(shown("link", "alpha-key"));
    EXPECT_TRUE(shown("text", "Privater SSH-Schlüssel"));
    EXPECT_TRUE(shown("text", "Hostschlüssel bestätigt"));
    EXPECT_TRUE(shown("text", "SHA256:host"));
    EXPECT_TRUE(enabled("button", "SSH-Anmeldung testen"));
    click("button", "Hostschlüssel prüfen");
    // An assertion, because the next line follows the pointer.
    ASSERT_NE(sent("host-scan"), nullptr);
    EXPECT_EQ(sent("host-scan")->args["id"], "s1");

    on("s2", Page::Connections);  // archived, no key, no pin
    show();
    EXPECT_TRUE(shown("text", "Noch kein SSH-Schlüssel zugeordnet."));
    EXPECT_TRUE(shown("text", "Hostschlüssel noch nicht bestätigt."));
    // The scan and the login test are blocked for an archived server, while assigning a key stays
    // possible.
    EXPECT_FALSE(enabled("button", "Hostschlüssel prüfen"));
    EXPECT_FALSE(enabled("button", "SSH-Anmeldung testen"));
    EXPECT_TRUE(enabled("button", "Schlüssel zuordnen"));
}

// A test already running disables the button too, and the hover then says what a
// test needs as it does for any other reason.
TEST_F(RemotePages, TheDisabledTestButtonExplainsItselfWhileATestRuns) {
    const auto tooltip_shown = [] {
        // The name ImGui gives its first tooltip window. The window object remains after the
        // tooltip has closed, so finding it is not enough; Active says whether it is drawn in the
        // current frame.
        const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        return tooltip != nullptr && tooltip->Active;
    };
    on("s1", Page::Connections);
    click("button", "SSH-Anmeldung testen");  // no reply: the test keeps running
    ASSERT_NE(sent("ssh-test"), nullptr);
    // The click left the pointer over the button, and this frame draws it with the test already
    // running. It is disabled by then, so the tooltip has to work on a disabled button.
    frame();  // the pointer rests on the button
    EXPECT_FALSE(enabled("button", "SSH-Anmeldung testen"));
    EXPECT_TRUE(tooltip_shown());
}

}  // namespace
}  // namespace trelvik::testing
