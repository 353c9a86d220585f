/*
 * Checks that terminal size changes reach the backend one at a time and that the newest size wins.
 * request_ssh_resize() either sends a size or just remembers it while an earlier one is
 * unanswered; the answer then decides whether another request is needed. The wanted and sent sizes
 * live in sessions.ssh.resize and must not outlast their session. SetUp() opens session t1 first,
 * since without a session id nothing is sent.
 */
#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

class SshResize : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        unlock();
        push_ok("ssh-open", {{"serverId", "s1"}, {"sessionId", "t1"}});
        drain();
        // Drops what unlocking and opening the session sent, so the tests count only resize
        // requests.
        log->sent.clear();
    }
    // Delivers the reply to the resize under way. The session id is put on the event just queued,
    // hence back(), and has to be set before drain() handles it.
    void answer(bool ok) {
        if (ok) push_ok("ssh-resize", nullptr);
        else push_error("ssh-resize", "Größe abgelehnt");
        log->waiting.back().session_id = "t1";
        drain();
    }
    json size_sent() const {
        return json{{"columns", last_sent().args["columns"]}, {"rows", last_sent().args["rows"]}};
    }
};

// With 100x30 unanswered, 120x40 is overtaken by 130x50 and never sent. An error counts as an
// answer too; otherwise one refused size would block every later one.
TEST_F(SshResize, TheNewestSizeFollowsTheAnswerWhateverItsOutcome) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "success" : "error");
        app->request_ssh_resize(100, 30);
        ASSERT_EQ(take_sent(), Methods{"ssh-resize"});
        app->request_ssh_resize(120, 40);
        app->request_ssh_resize(130, 50);
        EXPECT_TRUE(sent_methods().empty()) << "one resize under way at a time";

        answer(ok);
        ASSERT_EQ(sent_methods(), Methods{"ssh-resize"});
        EXPECT_EQ(last_sent().args, json({{"sessionId", "t1"}, {"columns", 130}, {"rows", 50}}));
        log->sent.clear();

        answer(ok);
        EXPECT_TRUE(sent_methods().empty()) << "the remote already has the newest size";
    }
}

// What counts is the last size asked for, not whether anything changed: 90x20 followed by 100x30
// ends at the size already sent, so nothing goes out.
TEST_F(SshResize, WhatIsSentOnTheAnswerTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> meanwhile;  // sizes asked for while the first is unanswered
        std::optional<json> resent;
    };
    const Case cases[] = {
        {"nothing changed meanwhile", {}, std::nullopt},
        {"back to the size sent", {{90, 20}, {100, 30}}, std::nullopt},
        {"one change", {{90, 20}}, json{{"columns", 90}, {"rows", 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with an empty memory, so the size an earlier row sent last cannot
        // influence this one.
        app->sessions.ssh.resize = ResizeMemory{};
        app->request_ssh_resize(100, 30);
        log->sent.clear();
        for (auto [columns, rows] : c.meanwhile)
            app->request_ssh_resize(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
        answer(true);
        if (c.resent) {
            ASSERT_EQ(sent_methods(), Methods{"ssh-resize"});
            EXPECT_EQ(size_sent(), *c.resent);
            // Answers the resent size as well, or it would still be under way when the next row
            // begins.
            answer(true);
        } else {
            EXPECT_TRUE(sent_methods().empty());
        }
        log->sent.clear();
    }
}

TEST_F(SshResize, NothingGoesOutWithoutASession) {
    app->request_ssh_resize(100, 30);
    log->sent.clear();
    app->request_ssh_resize(120, 40);
    app->sessions.ssh.connected = false;  // the answer is thrown away while not connected
    answer(true);
    EXPECT_TRUE(sent_methods().empty());

    app->reset_state(false);  // the new session starts without a size memory
    EXPECT_FALSE(app->sessions.ssh.resize.wanted);
    app->request_ssh_resize(80, 24);
    EXPECT_TRUE(sent_methods().empty()) << "no session id";
}

// The new session opens while 100x30 is unanswered and 120x40 is waiting. Neither may carry over,
// as both describe the terminal of t1.
TEST_F(SshResize, ANewSessionForgetsTheOldSizes) {
    app->request_ssh_resize(100, 30);
    app->request_ssh_resize(120, 40);
    push_ok("ssh-open", {{"serverId", "s2"}, {"sessionId", "t2"}});
    drain();
    EXPECT_FALSE(app->sessions.ssh.resize.wanted);
    EXPECT_FALSE(app->sessions.ssh.resize.sent);
}

}  // namespace
}  // namespace trelvik::testing
