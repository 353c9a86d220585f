#pragma once
// The remote sessions of the backend: at most one SSH shell and one VNC desktop, the
// connections being opened, and the host key checks and login tests under way. Each
// connection runs on a thread of its own, so the backend's worker never waits for the
// network; it only starts work here and trades buffers with the running sessions.
//
// A new session replaces the current one of its kind once it stands; until then the
// current one keeps running. end_all (lock, another store) ends everything at once and
// makes every connection still being opened fail.
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/json.hpp"
#include "backend/remote/shell_session.hpp"
#include "backend/remote/ssh_connection.hpp"
#include "backend/remote/vnc_session.hpp"
#include "backend/service/deferred_reply.hpp"

namespace trelvik::backend::remote {

struct SessionOptions {
    std::chrono::milliseconds idle{30'000};
    std::chrono::milliseconds connect_timeout{15'000};
};

enum class Kind { Ssh, Vnc };

// A host key read by "host-scan", waiting for the user's confirmation.
struct HostScan {
    std::string scan_id;
    Json host;  // the server's values, as the pin will hold them
    Json port;
    std::string fingerprint;
    std::chrono::steady_clock::time_point at;
};

class Sessions {
public:
    explicit Sessions(SessionOptions options);
    ~Sessions();
    Sessions(const Sessions&) = delete;
    Sessions& operator=(const Sessions&) = delete;

    const SessionOptions& options() const noexcept { return options_; }

    // `stop` is the request's session token: work is not started for a store that has
    // been locked since the request arrived.
    void open_ssh(SshLogin login, std::string server_id, const std::stop_token& stop, DeferredReply reply);
    // nullptr when the id is not the current SSH session.
    std::shared_ptr<ShellSession> ssh(std::string_view session_id);

    void open_vnc(VncTarget target, std::string server_id, const std::stop_token& stop, DeferredReply reply);
    std::shared_ptr<VncSession> vnc(std::string_view session_id);

    // Work on a thread of its own that answers with a result (a host key check, a login
    // test); a RemoteError becomes the error reply.
    using Work = std::function<Json(Cancel& cancel)>;
    void run(Work work, const std::stop_token& stop, DeferredReply reply);

    void remember_scan(HostScan scan);
    // The scan with that id, taken out; nullopt when unknown or older than ten minutes.
    std::optional<HostScan> take_scan(const Json& scan_id);

    // Ends the current session of the kind and any still being opened.
    void close(Kind kind);
    void end_all();

private:
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // With the mutex held: refuses (false) once `stop` has stopped.
    bool start_locked(const std::stop_token& stop, std::shared_ptr<Cancel> cancel, std::function<void()> body);
    void reap_locked();

    template <class S>
    struct Slot {
        std::shared_ptr<S> current;
        std::shared_ptr<S> opening;
    };
    template <class S>
    bool install(Slot<S>& slot, const std::shared_ptr<S>& session, std::uint64_t epoch);
    // Starts a session of either kind; it replaces the slot's current one once it stands.
    template <class S, class Target>
    void open(Slot<S>& slot, Target target, std::string server_id, const std::stop_token& stop, DeferredReply reply_in,
              const char* internal_error);

    const SessionOptions options_;
    std::mutex mutex_;
    std::uint64_t epoch_ = 0;
    Slot<ShellSession> ssh_;
    Slot<VncSession> vnc_;
    std::list<Task> tasks_;
    std::vector<std::weak_ptr<Cancel>> cancels_;
    std::vector<HostScan> scans_;
};

// A fresh random id text for a session or a scan.
std::string new_remote_id();

}  // namespace trelvik::backend::remote
