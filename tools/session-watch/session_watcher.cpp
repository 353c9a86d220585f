/*
 * Maps session events to output lines: locking events print directly, while unlocking and waking
 * ask the source for the current state first.
 */
#include "tools/session-watch/session_watcher.hpp"

namespace trelvik::session_watch {

bool SessionWatcher::report_session() {
    std::optional<SessionProperties> session = source_.read();
    if (!session) return false;
    write_(session->locked || !session->active ? "locked" : "unlocked");
    return true;
}

void SessionWatcher::locked() { write_("locked"); }

// An unlock request or a return to the foreground does not prove an open screen: with active and
// locked both true this still prints "locked".
void SessionWatcher::active() { report_session(); }

void SessionWatcher::sleep() { write_("sleep"); }

void SessionWatcher::wake() {
    // The state line comes before "wake", the same order as in start().
    report_session();
    write_("wake");
}

void SessionWatcher::handle(SessionEvent event) {
    switch (event) {
        case SessionEvent::lock_requested:
        case SessionEvent::locked_hint_set:
        case SessionEvent::became_inactive: locked(); break;
        case SessionEvent::unlock_requested:
        case SessionEvent::locked_hint_cleared:
        case SessionEvent::became_active: active(); break;
        case SessionEvent::will_sleep: sleep(); break;
        case SessionEvent::did_wake: wake(); break;
    }
}

bool SessionWatcher::start() {
    if (!report_session()) return false;
    write_("wake");
    write_("ready");
    return true;
}

}  // namespace trelvik::session_watch
