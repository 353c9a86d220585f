/*
 * Checks how the record of the SSH and the VNC session tells which server a page shows, and what
 * is left once both are ended. The first test fills a new record for each row and asks it. The
 * second fills both sessions, calls end_all() and looks at the rest, including the memory of what
 * a password was typed for, which only shows through a later keep_password_for().
 */
#include "app/live_sessions.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(LiveSessions, WhichServerAPageShows) {
    struct Case {
        const char* name;
        bool ssh_connected;
        const char* ssh_session;
        bool vnc_connected;
        Page page;
        std::optional<std::string> server;
    };
    // SSH counts from the moment it has a session id, even before it is connected. VNC goes by its
    // connected flag alone: no row gives it a session id.
    const Case cases[] = {
        {"ssh connected", true, "a", false, Page::SshConsole, "s1"},
        {"ssh still opening", false, "a", false, Page::SshConsole, "s1"},
        {"ssh gone", false, "", true, Page::SshConsole, std::nullopt},
        {"vnc connected", false, "", true, Page::VncViewer, "s2"},
        {"vnc not connected", true, "a", false, Page::VncViewer, std::nullopt},
        {"another page", true, "a", true, Page::Overview, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveSessions sessions;
        sessions.ssh.server_id = "s1";
        sessions.ssh.connected = c.ssh_connected;
        sessions.ssh.session_id = c.ssh_session;
        sessions.vnc.server_id = "s2";
        sessions.vnc.connected = c.vnc_connected;
        EXPECT_EQ(sessions.live_server(c.page), c.server);
        // Where no server is expected, "s1" is asked about instead. In the "ssh gone" row the
        // session still names s1 as its server, and shows() must say no all the same.
        EXPECT_EQ(sessions.shows(c.page, c.server.value_or("s1")), c.server.has_value());
    }
}

TEST(LiveSessions, EndingBothLeavesNoInputPasswordOrSession) {
    LiveSessions sessions;
    sessions.ssh.server_id = "s1";
    sessions.ssh.session_id = "a";
    sessions.ssh.connected = true;
    sessions.ssh.pending_input = {'l', 's'};
    sessions.ssh.resize.sent = TerminalSize{100, 30};
    sessions.vnc.server_id = "s2";
    sessions.vnc.session_id = "b";
    sessions.vnc.connected = true;
    const trelvik::Json profile = {{"port", 5900}};
    sessions.vnc.keep_password_for("s2", profile);
    sessions.vnc.password = "geheim";

    sessions.end_all();
    EXPECT_FALSE(sessions.live_server(Page::SshConsole));
    EXPECT_FALSE(sessions.live_server(Page::VncViewer));
    EXPECT_TRUE(sessions.ssh.pending_input.empty());
    EXPECT_FALSE(sessions.ssh.resize.sent);
    EXPECT_TRUE(sessions.vnc.password.empty());
    // What the password was typed for is forgotten too: a password typed afterwards
    // goes when the viewer shows that profile again.
    sessions.vnc.password = "neu";
    sessions.vnc.keep_password_for("s2", profile);
    EXPECT_TRUE(sessions.vnc.password.empty());
    EXPECT_TRUE(sessions.ssh.server_id.empty() && sessions.vnc.server_id.empty());
}

}  // namespace
}  // namespace trelvik
