// qelt-session-watch: prints "locked", "unlocked", "sleep", "wake" as the desktop session
// changes, after a start of state, "wake", "ready"; ends when standard input ends.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tools/session-watch/logind_session.hpp"
#include "tools/session-watch/session_watcher.hpp"

namespace {

// One write per line, so lines never interleave; standard output is unbuffered here.
void emit(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// Reads and drops what arrived on standard input; false at its end.
bool drain_input() {
    char buffer[256];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

int main() {
    using namespace trelvik::session_watch;
    LogindSession session;
    SessionWatcher watcher(session, emit);
    if (!session.subscribe([&watcher](SessionEvent event) { watcher.handle(event); })) return 1;
    if (!watcher.start()) return 1;

    bool bus_alive = true;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session.fd(), session.poll_events(), 0}};
        nfds_t count = bus_alive && fds[1].fd >= 0 ? 2 : 1;
        int ready = ::poll(fds, count, count == 2 ? session.poll_timeout_ms() : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (fds[0].revents != 0 && !drain_input()) return 0;
        // Without the bus there is nothing more to report, but the caller still ends the
        // watch by closing standard input.
        if (count == 2) bus_alive = session.process();
    }
}
