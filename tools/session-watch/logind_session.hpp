#pragma once
// The session service on Linux: systemd-logind on the system bus, through sd-bus. The bus
// address comes from DBUS_SYSTEM_BUS_ADDRESS when it is set (sd-bus's own rule).
#include <functional>
#include <string>

#include <systemd/sd-bus.h>

#include "tools/session-watch/session_watcher.hpp"

namespace trelvik::session_watch {

class LogindSession : public SessionSource {
public:
    using EventHandler = std::function<void(SessionEvent)>;

    // Connects and finds the watched session: the session this process belongs to, else the
    // user's display session, else the user's only session. Without a bus or a session the
    // object still exists and read() reports no session.
    LogindSession();
    ~LogindSession() override;
    LogindSession(const LogindSession&) = delete;
    LogindSession& operator=(const LogindSession&) = delete;

    std::optional<SessionProperties> read() override;

    // Registers for the session's lock, unlock and property changes and the system's sleep
    // and wake; events arrive from process(). False when the bus refused a registration,
    // as the watch would then miss events. Without a bus or session there is nothing to
    // register and read() tells the rest.
    bool subscribe(EventHandler handler);

    // The bus descriptor to poll (-1 without a bus), the poll events and timeout sd-bus wants.
    int fd() const;
    short poll_events() const;
    int poll_timeout_ms() const;
    // Handles everything that arrived; false once the bus is gone.
    bool process();

private:
    bool find_session();
    bool read_flag(const char* property, bool& value);
    static int on_lock(sd_bus_message* m, void* self, sd_bus_error* error);
    static int on_unlock(sd_bus_message* m, void* self, sd_bus_error* error);
    static int on_properties(sd_bus_message* m, void* self, sd_bus_error* error);
    static int on_sleep(sd_bus_message* m, void* self, sd_bus_error* error);

    sd_bus* bus_ = nullptr;
    std::string session_path_;
    EventHandler handler_;
};

}  // namespace trelvik::session_watch
