/*
 * Drives SessionWatcher without a bus, so that its rules can be checked apart from logind. A
 * scripted source supplies the session state, and a callback collects the printed lines. Each case
 * sets the state first and then calls start or handle, because the watcher asks the source while
 * it runs that call. The collected lines are compared whole, so a missing, extra or misplaced line
 * fails the case.
 */
#include "tools/session-watch/session_watcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik::session_watch {
namespace {

// A session whose state the script sets between events; nullopt is "no session".
class ScriptedSource : public SessionSource {
public:
    std::optional<SessionProperties> state;
    std::optional<SessionProperties> read() override { return state; }
};

struct Step {
    std::optional<SessionProperties> state;  // the session's state when the event arrives
    SessionEvent event;
};

// The first value says whether the session is in the foreground, the second is the lock hint. Only
// true with false counts as unlocked.
const SessionProperties kUnlocked{true, false};
const SessionProperties kLocked{true, true};
const SessionProperties kAway{false, false};  // switched to another user

TEST(SessionWatcher, StartReportsStateThenWakeAndReady) {
    struct Case {
        std::optional<SessionProperties> state;
        std::vector<std::string> lines;
        bool started;
    } cases[] = {
        {kUnlocked, {"unlocked", "wake", "ready"}, true},
        {kLocked, {"locked", "wake", "ready"}, true},
        {kAway, {"locked", "wake", "ready"}, true},  // not in the foreground counts as locked
        {SessionProperties{false, true}, {"locked", "wake", "ready"}, true},
        {std::nullopt, {}, false},  // no session: nothing at all
    };
    for (const auto& c : cases) {
        ScriptedSource source;
        source.state = c.state;
        std::vector<std::string> lines;
        // The text arrives as a view, so it is copied into a string that outlives the call.
        SessionWatcher watcher(source, [&](std::string_view l) { lines.emplace_back(l); });
        EXPECT_EQ(watcher.start(), c.started);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(SessionWatcher, EventsPrintTheirLines) {
    // A lock request prints "locked" even while the state still says unlocked, whereas an unlock
    // request prints whatever the state says: with kLocked it gives "locked". Waking prints the
    // state, if there is a session, and then "wake".
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> lines;
    } cases[] = {
        {"lock request", {{kUnlocked, SessionEvent::lock_requested}}, {"locked"}},
        {"lock hint", {{kLocked, SessionEvent::locked_hint_set}}, {"locked"}},
        {"user switch away", {{kAway, SessionEvent::became_inactive}}, {"locked"}},
        {"unlock reports the state",
         {{kLocked, SessionEvent::unlock_requested}, {kUnlocked, SessionEvent::locked_hint_cleared}},
         {"locked", "unlocked"}},
        {"switch back to a locked screen", {{kLocked, SessionEvent::became_active}}, {"locked"}},
        {"switch back", {{kUnlocked, SessionEvent::became_active}}, {"unlocked"}},
        {"sleep and wake",
         {{kUnlocked, SessionEvent::will_sleep}, {kLocked, SessionEvent::did_wake}},
         {"sleep", "locked", "wake"}},
        {"wake without a session still says wake", {{std::nullopt, SessionEvent::did_wake}}, {"wake"}},
        {"unlock without a session prints nothing", {{std::nullopt, SessionEvent::unlock_requested}}, {}},
    };
    for (const auto& c : cases) {
        ScriptedSource source;
        std::vector<std::string> lines;
        // handle is called without start, so the lines hold nothing but what the events print.
        SessionWatcher watcher(source, [&](std::string_view l) { lines.emplace_back(l); });
        for (const auto& step : c.steps) {
            // The state changes after the watcher was built, so it must be read afresh for each
            // event; a copy kept from construction would fail the two-step cases.
            source.state = step.state;
            watcher.handle(step.event);
        }
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

}  // namespace
}  // namespace trelvik::session_watch
