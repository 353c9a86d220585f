#pragma once
// The backend's state between requests: the store, the session (unlocked or not, the
// last activity), the operating-system lock monitoring, and the dispatch of one
// request to its method. Methods run on the one worker thread; status(), lock_store(),
// lock_due() and note_activity() may be called from any thread while the worker is busy.
//
// A lock takes effect at once, whatever the worker is doing: the store key is wiped,
// "status" reports locked, and the session's stop token stops. Every request takes the
// session token when it arrives (session_token(), passed to handle()), so whatever it
// started before a lock is thrown away: its commit is not made and its reply is the
// locked error. A long method (key derivation, backup, remote session, team request)
// adopts this by
//   - passing ctx.stop_token() into its long loops and polling stop_requested() there
//     (bcrypt_pbkdf does), or waiting with std::condition_variable_any and the token;
//   - calling ctx.throw_if_stopped() between steps and before any side effect outside
//     the store (a file written, a connection opened, a request to a peer);
//   - writing to the store only through the context (ctx.add(), ctx.put(), ctx.drop(),
//     ctx.touch(), …, and ctx.local_store() for the local store's team profiles): the
//     dispatcher's commit checks the token under the store's key mutex, so a lock wins
//     or loses against the write as a whole;
//   - keeping no copy of the store key or the document beyond the method.
// It needs nothing else: the dispatcher turns any outcome of a stopped request into
// the locked error and the worker releases the document when the method returns.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/backup/backup_state.hpp"
#include "backend/broker/broker.hpp"
#include "backend/json.hpp"
#include "backend/methods/method_table.hpp"
#include "backend/protocol/wire.hpp"
#include "backend/store/store.hpp"
#include "backend/records/id_index.hpp"
#include "backend/store/store_error.hpp"
#include "backend/team/team_session.hpp"

namespace trelvik::backend {

namespace remote {
class Sessions;
}

// Time since boot, suspended time included: a machine that slept an hour was idle
// for that hour.
std::chrono::nanoseconds idle_clock();

struct BackendConfig {
    std::filesystem::path data_dir;
    StoreOptions store;
    // Length of one minute of the idle lock; only tests shorten it.
    std::chrono::milliseconds idle_minute{60'000};
    // The wall clock of the backup plan and the length of one of its hours; tests
    // shorten the hour or set the clock.
    std::function<std::chrono::system_clock::time_point()> wall_clock;
    std::chrono::milliseconds backup_hour{3'600'000};
    // The signed update feed (empty: no update source), the Ed25519 key that signs it
    // (Base64), certificates to trust instead of the system's (tests), and the time
    // limit of one request (the package gets ten times as long).
    std::string update_feed;
    std::string update_public_key;
    std::filesystem::path update_ca_file;
    std::chrono::milliseconds update_timeout{30'000};
    // A remote session whose polls stopped for this long ends.
    std::chrono::milliseconds remote_idle{30'000};
    // Opening a remote connection gives up after this long.
    std::chrono::milliseconds remote_timeout{15'000};
    // The clock of the idle lock; tests put a clock of their own in its place.
    std::chrono::nanoseconds (*clock)() = idle_clock;

    BrokerOptions broker;
};

struct SystemLockState {
    bool supported = false;
    bool session_connected = false;
    bool system_connected = false;
};

inline constexpr std::string_view kLockedText = kStoreLockedText;

class MethodContext;
struct MethodEntry;

class Backend {
public:
    using Notify = std::function<void(std::string_view notification)>;
    using LineSink = std::function<void(JsonText&& line)>;

    Backend(BackendConfig config, StoreCipher& cipher, Notify notify);
    ~Backend();

    // Worker thread. Always one reply line for the request, whatever fails. `stop` is
    // the session token taken when the request arrived; without it, the current one.
    // Empty when the request's work goes on elsewhere and answers through send_line.
    // `method` is the request's method as the reader looked it up (find_method()),
    // nullptr for a name the table does not have.
    JsonText handle(const Request& request, const MethodEntry* method, std::stop_token stop);
    JsonText handle(const Request& request, std::stop_token stop);
    JsonText handle(const Request& request) { return handle(request, session_token()); }
    // Reader thread: the reply to a method the table answers at once (its turn),
    // beside whatever the worker runs; it never waits for the worker.
    JsonText handle_at_once(const Request& request, const MethodEntry& method);
    // Changes by another process; called about once a second.
    void tick();
    // Worker thread: releases the document after a lock from another thread.
    void settle_lock();

    // Any thread.
    Json status() const;
    bool reports_unlocked() const;
    void set_system_lock(SystemLockState state);
    // Locks at once (see above); "locked" goes to the application when asked and the
    // store was unlocked. The worker releases the document in settle_lock().
    void lock_store(bool tell_application);
    // Locks as lock_store() does and has the worker release the document as soon as it
    // is free, through the hook the service loop sets (without one, the request under
    // way settles the lock when it returns).
    void lock_now(bool tell_application);
    void set_settle_hook(std::function<void()> hook) { settle_hook_ = std::move(hook); }
    void note_activity();
    std::stop_token session_token() const { return store_.session_token(); }
    // True when the idle time ran out or another process changed the passphrase.
    bool lock_due() const;

    Store& store() noexcept { return store_; }
    team::TeamSession& team() noexcept { return team_; }
    // Worker thread: where the records of the open document's lists sit.
    IdIndex& ids() noexcept { return ids_; }
    // The whole state of the open store, with its context, as the application reads it,
    // appended to `out` as JSON text.
    void write_state(JsonText& out);
    Json context();
    backup::BackupState& backups() noexcept { return backups_; }
    std::chrono::system_clock::time_point now() const;
    // The error of the last automatic backup, shown by the status; empty clears it.
    void set_backup_error(std::string text);
    const BackendConfig& config() const noexcept { return config_; }
    void notify(std::string_view name) { notify_(name); }

    // Where late replies go; set once before requests arrive. Any thread may send.
    void set_line_sink(LineSink sink) { line_sink_ = std::move(sink); }
    void send_line(JsonText&& line) {
        if (line_sink_) line_sink_(std::move(line));
    }

    // The SSH and VNC sessions and the host key checks under way. They live only while
    // the store is unlocked: a lock (or a switch to another store) ends all of them.
    remote::Sessions& remote() noexcept { return *remote_; }
    void end_remote_sessions();

    // The AI broker's threads reach the store through the worker: the service loop
    // hands over its queue while it runs; post() is false once it has stopped.
    void set_worker(std::function<void(std::function<void()>)> push);
    bool post(std::function<void()> task);
    // Worker thread: fn on the unlocked store, its change committed as a request's is;
    // `stop` is the session token taken when the task was posted. Throws MethodError or
    // StoreError (the locked error once a lock stopped it).
    Json run_task(const std::function<Json(MethodContext&)>& fn, std::stop_token stop);
    Broker& broker() noexcept { return broker_; }

    // Worker thread: a reply line that was sent, its text wiped; its block is released.
    void recycle_reply(JsonText&& line);

private:
    // Methods reach the document only through their context's named writes; tests read
    // it through their hook.
    friend class DocumentWrites;
    friend struct BackendTestHook;
    // Worker thread. The open store's document: a shared store's working document while
    // one is open.
    const Json& document();
    // Worker thread: the named writes on that document.
    DocumentWriter writer(DocChange& change);

    JsonText dispatch(const Request& request, const MethodEntry* method, const std::stop_token& stop);
    // The one end of every write, a request's or a task's: the local store's part, then
    // the open store's (a shared store's goes to its service); or both undone.
    void commit_change(MethodContext& context, const std::stop_token& stop);
    void undo_change(MethodContext& context) noexcept;
    void compact_when_due();
    void publish();

    BackendConfig config_;
    Store store_;
    team::TeamSession team_;
    IdIndex ids_;  // worker thread
    Notify notify_;
    LineSink line_sink_;
    std::function<void()> settle_hook_;           // set before requests arrive
    std::atomic<std::int64_t> last_activity_ns_;  // on config_.clock()

    mutable std::mutex view_mutex_;
    bool view_unlocked_ = false;
    std::int64_t view_revision_ = 0;
    std::string view_context_;  // the open shared store, empty for the local one
    std::int64_t view_idle_minutes_ = 15;
    int locks_under_way_ = 0;  // while non-zero the view says locked, whatever the store says
    SystemLockState system_lock_;
    std::string backup_error_;
    // What the store reported when it opened or read on (a dropped, cut-off last write),
    // handed out once with the next status; a lock drops it.
    mutable std::string store_notice_;
    backup::BackupState backups_;

    // Last: its threads end before anything they use.
    std::unique_ptr<remote::Sessions> remote_;
    std::mutex worker_mutex_;
    std::function<void(std::function<void()>)> worker_;
    // After everything its threads use, so that they end first.
    Broker broker_;
};

// The local calendar date as "YYYY-MM-DD".
std::string local_today();

}  // namespace trelvik::backend
