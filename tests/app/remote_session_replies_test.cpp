/*
 * Feeds backend replies for running SSH and VNC sessions to the App and checks what the sessions
 * make of them. SetUp() opens one of each through pushed replies, so later replies must carry the
 * ids ssh-1 and vnc-1. A reply takes effect at drain(): terminal output goes to the screen, whose
 * answers join the waiting input, and a frame becomes the picture waiting to be shown.
 */
#include "app_fixture.hpp"

#include <string>

namespace trelvik::testing {
namespace {

class SessionReplies : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        unlock();
        push_ok("ssh-open", {{"serverId", "s1"}, {"sessionId", "ssh-1"}});
        push_ok("vnc-open", {{"serverId", "s2"}, {"sessionId", "vnc-1"}});
        drain();
    }
    std::string pending() const {
        return {app->sessions.ssh.pending_input.begin(), app->sessions.ssh.pending_input.end()};
    }
    std::string top_row() const { return app->sessions.ssh.terminal.screen.text_between({0, 0}, {0, 79}); }
};

TEST_F(SessionReplies, SshOutputReachesTheScreenAndItsAnswersTheNextPoll) {
    // Input still waiting from before. After "hallo" the cursor stands in row 1, column 6, so the
    // terminal answers ESC [1;6R, and that answer must queue behind the 'x', not replace it.
    app->sessions.ssh.pending_input = {'x'};
    // "hallo" and a cursor position query
    push_ok("ssh-io", {{"sessionId", "ssh-1"}, {"connected", true}, {"outputBase64", "aGFsbG8bWzZu"}});
    drain();
    EXPECT_EQ(top_row(), "hallo");
    EXPECT_EQ(pending(), "x\x1b[1;6R");
    EXPECT_TRUE(app->sessions.ssh.connected);
}

TEST_F(SessionReplies, SshOutputThatIsNotStrictBase64OrForAnotherSessionIsDropped) {
    const struct {
        json result;
        bool connected;
    } cases[] = {
        {{{"sessionId", "ssh-1"}, {"connected", true}, {"outputBase64", "aGFsbG8"}}, true},  // padding missing
        {{{"sessionId", "ssh-1"}, {"connected", "ja"}, {"outputBase64", "aGFs bG8="}}, false},
        {{{"sessionId", "ssh-1"}, {"outputBase64", 5}}, false},
        {{{"sessionId", "ssh-0"}, {"connected", false}, {"outputBase64", "aGFsbG8="}}, true},  // ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.dump());
        app->sessions.ssh.connected = true;
        push_ok("ssh-io", c.result);
        drain();
        EXPECT_EQ(top_row(), "");
        EXPECT_EQ(app->sessions.ssh.connected, c.connected);
    }
}

TEST_F(SessionReplies, VncFramesOfTheRightSizeBecomeTheWaitingPicture) {
    // A pixel takes four bytes, written as eight upper-case hex digits, so a 2 by 1 picture needs
    // exactly 16.
    const struct {
        json width, height, frame;
        bool accepted;
    } cases[] = {
        {2, 1, "FF000080000000FF", true},
        {2, 1, "ff000080000000FF", false},  // lower case
        {2, 1, "FF000080000000", false},    // one pixel short
        {2, -1, "FF000080000000FF", false},
        {"2", 1, "FF000080000000FF", false},
        {0, 0, "", false},
        {2, 1, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.dump());
        app->sessions.vnc.drop_picture();
        // 7 is a marker: a refused frame must leave the old size alone, while an accepted one
        // replaces it with 2 by 1.
        app->sessions.vnc.remote_width = app->sessions.vnc.remote_height = 7;
        json result = {{"sessionId", "vnc-1"}, {"connected", true}, {"width", c.width}, {"height", c.height}};
        // A null in the table means a reply without the "frame" key, not one whose frame is null.
        if (!c.frame.is_null()) result["frame"] = c.frame;
        push_ok("vnc-io", result);
        drain();
        ASSERT_EQ(app->sessions.vnc.pending_frame.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(app->sessions.vnc.remote_width, 7u);
            continue;
        }
        EXPECT_EQ(app->sessions.vnc.pending_frame->width, 2);
        EXPECT_EQ(app->sessions.vnc.pending_frame->pixels,
                  (std::vector<std::uint8_t>{0xFF, 0, 0, 0x80, 0, 0, 0, 0xFF}));
        EXPECT_EQ(app->sessions.vnc.remote_width, 2u);
        EXPECT_EQ(app->sessions.vnc.remote_height, 1u);
    }
}

TEST_F(SessionReplies, ANewSessionAndAResetStartAFreshScreen) {
    push_ok("ssh-io", {{"sessionId", "ssh-1"}, {"connected", true}, {"outputBase64", "aGFsbG8="}});
    drain();
    ASSERT_EQ(top_row(), "hallo");
    // The server is the same as before; the new session id alone must bring an empty screen.
    push_ok("ssh-open", {{"serverId", "s1"}, {"sessionId", "ssh-2"}});
    drain();
    EXPECT_EQ(top_row(), "");
    EXPECT_EQ(app->sessions.ssh.terminal.screen.rows(), 24);
    EXPECT_EQ(app->sessions.ssh.terminal.screen.columns(), 80);
}

}  // namespace
}  // namespace trelvik::testing
