/*
 * Finds the desktop session to watch on the system bus and turns logind's signals about it into
 * SessionEvent calls. The constructor opens the bus and settles the session's object path once;
 * read() then asks for its properties on demand, while subscribe() stores the handler and
 * registers static callbacks that get the object back through their userdata pointer. Those
 * callbacks run from process(), so the owner polls fd() with poll_events() and poll_timeout_ms()
 * and then calls process(). A null bus_ or an empty session_path_ stands for a missing bus or
 * session, and read() and subscribe() test both before any call.
 */
#include "tools/session-watch/logind_session.hpp"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace trelvik::session_watch {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kUser = "org.freedesktop.login1.User";

// Frees what a failed call stored in e on every way out of a scope, early returns included.
struct Error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&e); }
};

// Holds one reference to a reply. Strings read from the reply point into it, so they must be
// copied before this goes out of scope.
struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};

bool read_path(sd_bus_message* m, std::string& path) {
    const char* p = nullptr;
    if (sd_bus_message_read(m, "o", &p) < 0 || p == nullptr) return false;
    path = p;
    return true;
}

}  // namespace

LogindSession::LogindSession() {
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    if (!find_session()) session_path_.clear();
}

LogindSession::~LogindSession() { sd_bus_flush_close_unref(bus_); }

// Each attempt has its own scope, so its error and reply are released before the next call. A
// failed first or Display call falls through to the next attempt; a failed ListUsers ends the
// search, as both later steps need the user's path.
bool LogindSession::find_session() {
    {
        Error error;
        Message reply;
        if (sd_bus_call_method(bus_, kService, kManagerPath, kManager, "GetSessionByPID", &error.e, &reply.m, "u",
                               static_cast<std::uint32_t>(getpid())) >= 0 &&
            read_path(reply.m, session_path_)) {
            return true;
        }
    }
    // The user's object through ListUsers rather than GetUser, which some logind stand-ins
    // (the test double among them) cannot answer.
    std::string user_path;
    {
        Error error;
        Message reply;
        if (sd_bus_call_method(bus_, kService, kManagerPath, kManager, "ListUsers", &error.e, &reply.m, "") < 0 ||
            sd_bus_message_enter_container(reply.m, 'a', "(uso)") < 0) {
            return false;
        }
        std::uint32_t uid = 0;
        const char* name = nullptr;
        const char* path = nullptr;
        // The read gives 0 at the end of the array and a negative value on an error; both end the
        // loop.
        while (sd_bus_message_read(reply.m, "(uso)", &uid, &name, &path) > 0) {
            if (uid == static_cast<std::uint32_t>(getuid()) && path != nullptr) user_path = path;
        }
        if (user_path.empty()) return false;
    }
    {
        Error error;
        Message reply;
        const char* id = nullptr;
        const char* path = nullptr;
        // The path "/" is how logind says that the user has no display session, so it must not be
        // taken for one.
        if (sd_bus_get_property(bus_, kService, user_path.c_str(), kUser, "Display", &error.e, &reply.m, "(so)") >= 0 &&
            sd_bus_message_read(reply.m, "(so)", &id, &path) >= 0 && path != nullptr && std::strcmp(path, "/") != 0) {
            session_path_ = path;
            return true;
        }
    }
    // No display session: a user with exactly one session has no doubt which one is meant.
    Error error;
    Message reply;
    if (sd_bus_get_property(bus_, kService, user_path.c_str(), kUser, "Sessions", &error.e, &reply.m, "a(so)") < 0 ||
        sd_bus_message_enter_container(reply.m, 'a', "(so)") < 0) {
        return false;
    }
    std::vector<std::string> sessions;
    const char* id = nullptr;
    const char* path = nullptr;
    while (sd_bus_message_read(reply.m, "(so)", &id, &path) > 0) sessions.emplace_back(path);
    // With none or several sessions the choice would be a guess, so the search fails and read()
    // reports no session.
    if (sessions.size() != 1) return false;
    session_path_ = sessions.front();
    return true;
}

bool LogindSession::read_flag(const char* property, bool& value) {
    Error error;
    // sd-bus writes a 'b' value as a whole int; a C++ bool here would be overrun. On failure value
    // keeps what the caller put there.
    int flag = 0;
    if (sd_bus_get_property_trivial(bus_, kService, session_path_.c_str(), kSession, property, &error.e, 'b', &flag) <
        0) {
        return false;
    }
    value = flag != 0;
    return true;
}

std::optional<SessionProperties> LogindSession::read() {
    if (bus_ == nullptr || session_path_.empty()) return std::nullopt;
    // A property that cannot be read counts as false, so an unreadable session reports
    // "locked" rather than an unlocked screen it cannot vouch for.
    SessionProperties props;
    read_flag("Active", props.active);
    read_flag("LockedHint", props.locked);
    return props;
}

bool LogindSession::subscribe(EventHandler handler) {
    // Stored before the matches are added, so no callback can find an empty handler.
    handler_ = std::move(handler);
    if (bus_ == nullptr || session_path_.empty()) return true;
    const char* path = session_path_.c_str();
    // With no slot asked for, the matches live as long as the bus connection, and each keeps this
    // as a raw pointer. The chain stops at the first refusal. Sleep is announced by the manager
    // object, not by the session, hence the other path in the last match.
    return sd_bus_match_signal(bus_, nullptr, kService, path, kSession, "Lock", &LogindSession::on_lock, this) >= 0 &&
           sd_bus_match_signal(bus_, nullptr, kService, path, kSession, "Unlock", &LogindSession::on_unlock, this) >=
               0 &&
           sd_bus_match_signal(bus_, nullptr, kService, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               &LogindSession::on_properties, this) >= 0 &&
           sd_bus_match_signal(bus_, nullptr, kService, kManagerPath, kManager, "PrepareForSleep",
                               &LogindSession::on_sleep, this) >= 0;
}

int LogindSession::on_lock(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<LogindSession*>(self)->handler_(SessionEvent::lock_requested);
    return 0;
}

int LogindSession::on_unlock(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<LogindSession*>(self)->handler_(SessionEvent::unlock_requested);
    return 0;
}

int LogindSession::on_sleep(sd_bus_message* m, void* self, sd_bus_error*) {
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) < 0) return 0;
    // logind sends true before the system sleeps and false after it has woken.
    static_cast<LogindSession*>(self)->handler_(start ? SessionEvent::will_sleep : SessionEvent::did_wake);
    return 0;
}

// PropertiesChanged(s interface, a{sv} changed, as invalidated): Active and LockedHint
// turn into events in the order they come; an invalidated one is read afresh.
int LogindSession::on_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<LogindSession*>(userdata);
    const char* interface = nullptr;
    // The match does not filter on the interface whose properties changed, so other interfaces of
    // the same object are dropped here.
    if (sd_bus_message_read(m, "s", &interface) < 0 || interface == nullptr || std::strcmp(interface, kSession) != 0) {
        return 0;
    }
    auto emit = [self](std::string_view name, bool value) {
        if (name == "Active") self->handler_(value ? SessionEvent::became_active : SessionEvent::became_inactive);
        if (name == "LockedHint")
            self->handler_(value ? SessionEvent::locked_hint_set : SessionEvent::locked_hint_cleared);
    };
    // Changes are gathered first and emitted at the end, so a message that breaks off inside the
    // changed array emits nothing.
    std::vector<std::pair<std::string, bool>> changes;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0) return 0;
        std::string_view n = name;
        // A value that is not wanted, or not a boolean, goes to the skip below. The whole variant
        // must be consumed either way, or the dictionary entry cannot be left.
        if ((n == "Active" || n == "LockedHint") && sd_bus_message_enter_container(m, 'v', "b") > 0) {
            int value = 0;
            if (sd_bus_message_read(m, "b", &value) < 0) return 0;
            sd_bus_message_exit_container(m);
            changes.emplace_back(n, value != 0);
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return 0;
        }
        sd_bus_message_exit_container(m);
    }
    // Leaving the array moves the read position on to the list of invalidated names.
    sd_bus_message_exit_container(m);
    char** invalidated = nullptr;
    if (sd_bus_message_read_strv(m, &invalidated) >= 0 && invalidated != nullptr) {
        for (char** i = invalidated; *i != nullptr; ++i) {
            std::string_view n = *i;
            bool value = false;
            if ((n == "Active" || n == "LockedHint") && self->read_flag(*i, value)) changes.emplace_back(n, value);
            // sd_bus_message_read_strv hands over the strings and their array, so both are freed
            // here; n points into the string, and changes already holds its own copy.
            free(*i);
        }
        free(invalidated);
    }
    for (const auto& [name, value] : changes) emit(name, value);
    return 0;
}

int LogindSession::fd() const { return bus_ == nullptr ? -1 : sd_bus_get_fd(bus_); }

short LogindSession::poll_events() const {
    int events = bus_ == nullptr ? 0 : sd_bus_get_events(bus_);
    return static_cast<short>(events < 0 ? 0 : events);
}

int LogindSession::poll_timeout_ms() const {
    std::uint64_t usec = 0;
    // -1 lets poll wait without limit; UINT64_MAX is sd-bus's mark for no timeout.
    if (bus_ == nullptr || sd_bus_get_timeout(bus_, &usec) < 0 || usec == UINT64_MAX) return -1;
    // sd-bus gives an absolute CLOCK_MONOTONIC time.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t now_usec =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (usec <= now_usec) return 0;
    // Rounded up, so poll does not wake just before the deadline and spin: 1500 microseconds left
    // give (1500 + 999) / 1000 = 2 ms. The cap below keeps the value within int; waking early only
    // costs one more round.
    std::uint64_t ms = (usec - now_usec + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

bool LogindSession::process() {
    if (bus_ == nullptr) return false;
    // One sd_bus_process call handles a limited step. Messages already queued inside sd-bus no
    // longer make the descriptor readable, so the loop goes on until 0 says nothing is left.
    for (;;) {
        int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return false;
        if (r == 0) return true;
    }
}

}  // namespace trelvik::session_watch
