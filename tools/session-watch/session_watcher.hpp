#pragma once
// The session watcher's behaviour, apart from where its events come from: which line each
// session event prints, and what the start prints. The session service is behind
// SessionSource, so a scripted source can drive it in tests.
#include <functional>
#include <optional>
#include <string_view>

namespace trelvik::session_watch {

// What the session service reports about the watched session.
struct SessionProperties {
    bool active = false;  // the session is in the foreground of its seat
    bool locked = false;  // its screen is locked
};

class SessionSource {
public:
    virtual ~SessionSource() = default;
    // nullopt when there is no session to read (no bus, no session service, no session).
    virtual std::optional<SessionProperties> read() = 0;
};

enum class SessionEvent {
    lock_requested,    // the session was told to lock its screen
    unlock_requested,  // ... to unlock it
    locked_hint_set,   // the screen is now locked
    locked_hint_cleared,
    became_inactive,  // another session took the seat (user switch)
    became_active,
    will_sleep,
    did_wake,
};

using LineWriter = std::function<void(std::string_view line)>;

class SessionWatcher {
public:
    SessionWatcher(SessionSource& source, LineWriter write) : source_(source), write_(std::move(write)) {}

    // Prints "locked" or "unlocked" for the session's current state; false, printing
    // nothing, when there is no session.
    bool report_session();
    void locked();
    void active();
    void sleep();
    void wake();

    void handle(SessionEvent event);
    // The start: the current state, "wake", "ready". False, printing nothing, without a session.
    bool start();

private:
    SessionSource& source_;
    LineWriter write_;
};

}  // namespace trelvik::session_watch
