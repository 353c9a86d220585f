/*
 * Runs remote connections and checks on background threads and decides which of them may still
 * deliver a result. Both open and run pass through start_locked, which records the thread for a
 * later join and a weak Cancel through which end_all can reach the work. A session being opened
 * waits in slot.opening until its own thread calls install, which moves it to slot.current. The
 * epoch_ counter, raised by end_all, marks work begun earlier as stale. The slots, tasks, cancels,
 * scans and epoch_ are shared between threads and guarded by mutex_.
 */
#include "backend/remote/sessions.hpp"

#include <openssl/rand.h>

#include "backend/remote/remote_error.hpp"
#include "backend/store/store_error.hpp"

namespace trelvik::backend::remote {

namespace {
constexpr std::string_view kAborted = "Der Verbindungsaufbau wurde abgebrochen.";
// The application drops it, as the reply of a request from before the lock.
constexpr std::string_view kLockedText = kStoreLockedText;
constexpr std::size_t kMaxScans = 16;
constexpr auto kScanLifetime = std::chrono::minutes(10);
}  // namespace

// Turns 16 random bytes into 32 lowercase hex digits, high half first: 0xa7 becomes "a7". A
// failing generator throws, so no id is ever built from unfilled bytes.
std::string new_remote_id() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("random number generator failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id.push_back(digits[b >> 4]);
        id.push_back(digits[b & 15]);
    }
    return id;
}

Sessions::Sessions(SessionOptions options) : options_(options) {}

// The threads use this object and its slots by reference, so they must all be joined before the
// members go. end_all comes first to cancel them, otherwise a join could wait as long as a session
// lives.
Sessions::~Sessions() {
    end_all();
    std::list<Task> tasks;
    {
        // The list is moved out so that the joins run without the mutex; a thread takes mutex_ in
        // its last steps and would deadlock against a join made under it.
        std::lock_guard<std::mutex> guard(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& t : tasks)
        if (t.thread.joinable()) t.thread.join();
}

// Needs mutex_ held. Joining here is brief because done is set as the thread's last action, after
// its body has finished with the mutex. Finished threads stay in the list until the next start or
// the destructor.
void Sessions::reap_locked() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(cancels_, [](const std::weak_ptr<Cancel>& c) { return c.expired(); });
}

// Needs mutex_ held by the caller, who can then finish its own bookkeeping before the new thread
// gets past its first lock. On false nothing has been started or recorded, and the caller still
// has to answer the request.
bool Sessions::start_locked(const std::stop_token& stop, std::shared_ptr<Cancel> cancel, std::function<void()> body) {
    if (stop.stop_requested()) return false;
    reap_locked();
    cancels_.push_back(cancel);
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Task{std::thread([body = std::move(body), done, cancel = std::move(cancel)]() mutable {
                              body();
                              // The captures (session, reply, work) are released before done is
                              // set, so a reaped task holds nothing any more and its weak entry in
                              // cancels_ can expire.
                              body = nullptr;
                              cancel.reset();
                              done->store(true);
                          }),
                          done});
    return true;
}

// Called on the session's thread once the connection stands. It refuses if end_all has run since
// the start, if a newer open or a close took the session out of slot.opening, or if it was
// cancelled; the checks and the swap share one lock, so nothing can slip in between.
template <class S>
bool Sessions::install(Slot<S>& slot, const std::shared_ptr<S>& session, std::uint64_t epoch) {
    // Declared outside the locked block so that the old session is cancelled, and possibly
    // destroyed, after the mutex is released.
    std::shared_ptr<S> replaced;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (epoch != epoch_ || slot.opening != session || session->cancel().cancelled()) return false;
        slot.opening.reset();
        replaced = std::exchange(slot.current, session);
    }
    if (replaced) replaced->cancel().cancel();
    return true;
}

// The thread's body spans the session's whole life: run calls the ready callback once connected,
// which installs the session and answers with its ids, and then goes on moving data. Failures
// before that leave slot.current as it was.
template <class S, class Target>
void Sessions::open(Slot<S>& slot, Target target, std::string server_id, const std::stop_token& stop,
                    DeferredReply reply_in, const char* internal_error) {
    auto session = std::make_shared<S>(new_remote_id(), std::move(server_id), options_.idle);
    auto reply = std::make_shared<DeferredReply>(std::move(reply_in));
    // Points at the Cancel inside the session but shares ownership of the session itself, so
    // whoever locks the weak entry in cancels_ keeps the whole session alive while cancelling it.
    std::shared_ptr<Cancel> cancel(session, &session->cancel());
    // Held to the end of the function: a fast thread blocks in install until slot.opening names
    // its session. Without this it could find the slot unset and give up a good connection.
    std::lock_guard<std::mutex> guard(mutex_);
    const std::uint64_t epoch = epoch_;
    auto body = [this, &slot, session, epoch, target = std::move(target), reply, internal_error]() {
        try {
            session->run(
                target,
                [&] {
                    if (!install(slot, session, epoch)) return false;
                    reply->ok(Json{{"serverId", to_text(session->server_id())}, {"sessionId", to_text(session->id())}});
                    return true;
                },
                options_.connect_timeout);
        } catch (const RemoteError& e) {
            reply->error(e.what());
        } catch (const std::exception&) {
            reply->error(internal_error);
        }
        std::lock_guard<std::mutex> guard(mutex_);
        // Clears the slot after a failed attempt, but only if it still holds this session and not
        // a newer one. slot.current is left alone, so the last output of an ended shell can still
        // be fetched.
        if (slot.opening == session) slot.opening.reset();
    };
    // The start comes before the older attempt is cancelled, so a request refused because of the
    // lock does not disturb a connection already being opened.
    if (!start_locked(stop, cancel, std::move(body))) return reply->error(kLockedText);
    if (slot.opening) slot.opening->cancel().cancel();
    slot.opening = session;
}

void Sessions::open_ssh(SshLogin login, std::string server_id, const std::stop_token& stop, DeferredReply reply) {
    open(ssh_, std::move(login), std::move(server_id), stop, std::move(reply),
         "Interner Fehler bei der SSH-Verbindung.");
}

// The caller shares ownership, so the session stays valid in its hands even if it is replaced or
// closed meanwhile.
std::shared_ptr<ShellSession> Sessions::ssh(std::string_view session_id) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (ssh_.current && ssh_.current->id() == session_id) return ssh_.current;
    return nullptr;
}

void Sessions::open_vnc(VncTarget target, std::string server_id, const std::stop_token& stop, DeferredReply reply) {
    open(vnc_, std::move(target), std::move(server_id), stop, std::move(reply),
         "Interner Fehler bei der VNC-Verbindung.");
}

std::shared_ptr<VncSession> Sessions::vnc(std::string_view session_id) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (vnc_.current && vnc_.current->id() == session_id) return vnc_.current;
    return nullptr;
}

// This work occupies no slot, so close does not affect it; end_all reaches it through cancels_.
void Sessions::run(Work work, const std::stop_token& stop, DeferredReply reply_in) {
    auto cancel = std::make_shared<Cancel>();
    auto reply = std::make_shared<DeferredReply>(std::move(reply_in));
    std::lock_guard<std::mutex> guard(mutex_);
    const std::uint64_t epoch = epoch_;
    auto body = [this, cancel, epoch, work = std::move(work), reply]() {
        try {
            Json result = work(*cancel);
            bool current;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // Checked after the work is done: a result that was computed while end_all ran is
                // dropped and answered as aborted. The lock is released before the reply goes out.
                current = epoch == epoch_ && !cancel->cancelled();
            }
            if (!current) throw RemoteError(std::string(kAborted));
            reply->ok(result);
        } catch (const RemoteError& e) {
            reply->error(e.what());
        } catch (const std::exception&) {
            reply->error("Interner Fehler bei der SSH-Prüfung.");
        }
    };
    if (!start_locked(stop, cancel, std::move(body))) reply->error(kLockedText);
}

void Sessions::remember_scan(HostScan scan) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto now = std::chrono::steady_clock::now();
    std::erase_if(scans_, [&](const HostScan& s) { return now - s.at > kScanLifetime; });
    // Scans are appended in order of arrival, so the front is the oldest: with 16 unexpired ones
    // held, the 17th pushes out the first.
    if (scans_.size() >= kMaxScans) scans_.erase(scans_.begin());
    scans_.push_back(std::move(scan));
}

// A scan can be used once: it is erased on a match even if it turns out to be too old. An id that
// is not a string matches nothing.
std::optional<HostScan> Sessions::take_scan(const Json& scan_id) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto now = std::chrono::steady_clock::now();
    for (auto it = scans_.begin(); it != scans_.end(); ++it) {
        if (!scan_id.is_string() || it->scan_id != scan_id.get_ref<const JsonText&>()) continue;
        HostScan found = std::move(*it);
        scans_.erase(it);
        if (now - found.at > kScanLifetime) return std::nullopt;
        return found;
    }
    return std::nullopt;
}

// Emptying slot.opening under the lock makes a later install of that session fail, even before its
// cancel takes effect. The references in ending keep the sessions alive until they have been
// cancelled.
void Sessions::close(Kind kind) {
    std::vector<std::shared_ptr<Cancel>> ending;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto take = [&](auto& slot) {
            for (auto* s : {&slot.current, &slot.opening}) {
                if (*s) ending.emplace_back(*s, &(*s)->cancel());
                s->reset();
            }
        };
        if (kind == Kind::Ssh) take(ssh_);
        else take(vnc_);
    }
    for (auto& c : ending) c->cancel();
}

void Sessions::end_all() {
    std::vector<std::shared_ptr<Cancel>> ending;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Raised under the same lock that empties the slots, so work that captured the old value
        // can neither install a session nor deliver a result from run.
        ++epoch_;
        for (auto& weak : cancels_)
            if (auto c = weak.lock()) ending.push_back(std::move(c));
        ssh_ = {};
        vnc_ = {};
        scans_.clear();
    }
    for (auto& c : ending) c->cancel();
}

}  // namespace trelvik::backend::remote
