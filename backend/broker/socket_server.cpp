/*
 * Serves MCP sessions on a Unix socket kept private to the backend's own user. The constructor
 * checks the folders, binds the socket and starts accept_loop, which gives each admitted
 * connection a thread running serve. serve authenticates the first line, then feeds the following
 * ones to an mcp::Session, whose ConnectionHost runs store work on the backend's worker. Once a
 * grant is accepted, replies leave through the connection's Outbox, including those decided later
 * on another thread, which find it through a weak pointer to Link. run_self_test plays the
 * client's side of the same exchange.
 */
#include "backend/broker/socket_server.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <future>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "backend/broker/audit.hpp"
#include "backend/broker/broker.hpp"
#include "backend/broker/mcp_session.hpp"
#include "backend/broker/tools.hpp"
#include "backend/protocol/line_reader.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_context.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/store_error.hpp"

namespace trelvik::backend {

namespace {

// How long a receive may block while the connection has not yet shown a grant; serve lifts the
// limit afterwards.
constexpr int kHelloTimeoutSeconds = 10;
constexpr std::string_view kTooManyConnectionsText =
    "Zu viele gleichzeitige MCP-Verbindungen zu Trelvik Pro. Bitte nicht benötigte KI-Clients beenden.";
constexpr std::string_view kFolderName = "trelvik-pro";

[[noreturn]] void unavailable(const std::string& why) {
    throw MethodError("Der MCP-Broker kann nicht starten: " + why);
}

// The folder must be ours and closed to others, or another user could swap the socket.
void check_private_folder(const std::filesystem::path& dir, bool group_other_readable_ok) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is refused as well.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) unavailable(dir.string() + " ist kein Ordner.");
    if (st.st_uid != ::geteuid()) unavailable(dir.string() + " gehört einem anderen Benutzer.");
    // 022 forbids only writing by group and others, so a folder with mode 0755 passes; 077 forbids
    // them every access, so 0700 passes and 0750 does not.
    mode_t forbidden = group_other_readable_ok ? 022 : 077;
    if ((st.st_mode & forbidden) != 0) unavailable(dir.string() + " ist für andere Benutzer offen.");
}

sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating NUL needs room too: with the 108 bytes Linux gives sun_path, 107 is the
    // longest path.
    if (text.size() >= sizeof addr.sun_path) unavailable("der Pfad des Sockets ist zu lang.");
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a closed peer a plain
// false; without it the SIGPIPE could end the whole backend.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Zero seconds means no limit.
void set_receive_timeout(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The kernel recorded these credentials when the peer connected, so they do not depend on anything
// the client says. A failed lookup counts as another user.
bool same_user(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

// For the hello and for the self-test's replies. Session messages go through mcp::Session instead,
// which tells the client what was wrong; here too deep and invalid look the same.
std::optional<Json> parse_line(const secure::SecureBytes& line) {
    if (nests_deeper_than(secure::as_text(line), mcp::kMaxMessageDepth)) return std::nullopt;
    Json value = Json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Runs fn on the worker thread with the store; `done` gets its value or its failure there.
bool post_to_worker(Backend& backend, std::function<Json(MethodContext&)> fn,
                    std::function<void(Json value, std::exception_ptr failure)> done) {
    // The session token is taken now, when the work is asked for, not when the worker gets to it.
    // Callers take false to mean that `done` will not run, and clean up themselves.
    return backend.post([&backend, fn = std::move(fn), done = std::move(done), stop = backend.session_token()] {
        Json value;
        std::exception_ptr failure;
        // A failure must reach `done` like a value does, or whoever waits for it would never hear;
        // value stays null in that case.
        try {
            value = backend.run_task(fn, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        done(std::move(value), failure);
    });
}

// Runs fn on the worker thread with the store and waits for it.
Json on_worker(Backend& backend, std::function<Json(MethodContext&)> fn) {
    // Shared because std::function needs a callable that can be copied, and a promise can only be
    // moved.
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    bool posted = post_to_worker(backend, std::move(fn), [promise](Json value, std::exception_ptr failure) {
        if (failure) promise->set_exception(failure);
        else promise->set_value(std::move(value));
    });
    if (!posted) throw MethodError("Trelvik Pro wird gerade beendet.");
    // Throws on this thread what fn threw on the worker. Calling on_worker from the worker itself
    // would block the very thread that has to run the task.
    return future.get();
}

// The sending half of one connection: every message leaves through a thread of its own,
// so that an answer decided elsewhere (the user's approval on the worker) never waits
// for a client that does not read. The connection's own replies wait instead while too
// much of what was sent is still unread.
class Outbox {
public:
    explicit Outbox(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~Outbox() { stop(); }
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // False once the connection is closing: the message is dropped.
    bool post(const Json& message) {
        // Built before the lock is taken, so that a large message does not hold up the sender.
        JsonText line = mcp::line_of(message);
        std::lock_guard<std::mutex> guard(mutex_);
        if (closing_) return false;
        queued_ += line.size();
        lines_.push_back(std::move(line));
        // notify_all, because run and wait_for_room wait on the same variable for different
        // conditions, and notify_one could wake the wrong one.
        changed_.notify_all();
        return true;
    }
    // Waits until the client has taken most of what was sent, or the connection ends.
    void wait_for_room() {
        std::unique_lock<std::mutex> guard(mutex_);
        // closing_ must end the wait as well: after a failed send nothing would shrink the queue
        // any more.
        changed_.wait(guard, [&] { return closing_ || queued_ <= kMaxQueuedBytes; });
    }
    // Sends what is queued and ends the thread.
    void stop() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // This refuses new messages but keeps the queued ones: run leaves only when the queue
            // is empty or a send fails.
            closing_ = true;
            changed_.notify_all();
        }
        // Not joinable on a second call, so the destructor may follow the explicit stop in serve.
        if (thread_.joinable()) thread_.join();
    }

private:
    // 2 * 8 MiB = 16 MiB. This is a threshold, not a cap: post accepts messages above it, and only
    // the connection's own loop pauses until the queue is back at or below it.
    static constexpr std::size_t kMaxQueuedBytes = 2 * mcp::kMaxMessageBytes;

    void run() {
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            changed_.wait(guard, [&] { return closing_ || !lines_.empty(); });
            // The wait ended with nothing queued, so closing_ must be set and everything has been
            // sent.
            if (lines_.empty()) return;
            JsonText line = std::move(lines_.front());
            lines_.pop_front();
            // send can block for as long as the client does not read; post must not wait for that.
            guard.unlock();
            const bool sent = send_all(fd_, std::string_view(line.data(), line.size()));
            guard.lock();
            // Taken off only after the send, so the line on its way still counts against
            // kMaxQueuedBytes.
            queued_ -= line.size();
            changed_.notify_all();
            // Waiters woken by the call above need the mutex, which this thread holds until it
            // returns or waits again, so they see closing_ if it gets set here.
            if (!sent) {
                // The client is gone: nothing more reaches it.
                closing_ = true;
                // The shutdown below also ends a read in which serve may be blocked, and the
                // connection winds up from there.
                lines_.clear();
                queued_ = 0;
                ::shutdown(fd_, SHUT_RDWR);
                return;
            }
        }
    }

    // Borrowed: serve closes it, and only after stop has joined the thread.
    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<JsonText> lines_;
    std::size_t queued_ = 0;
    bool closing_ = false;
    // Declared last because members are initialised in order: run uses all the others as soon as
    // the thread starts.
    std::thread thread_;
};

// What a connection shares with the work it started: the outbox and, by request id, the
// proposals it waits for.
struct Link {
    explicit Link(int fd) : outbox(fd) {}
    Outbox outbox;
    // Guards proposals only, since the outbox has its own mutex. It is released before each call
    // into the broker and each post, because the answer callback takes it too.
    std::mutex mutex;
    std::map<std::string, std::string> proposals;  // request id as JSON text → proposal id
};

// The answer a client waiting for its proposal reads.
Json proposal_answer(const Json& id, const std::string& pending_id, Decision decision, const std::string& message) {
    // Refused and Failed are tool errors that the model can read and act on. Ended alone becomes a
    // JSON-RPC error, because then the access itself is gone.
    switch (decision) {
        case Decision::Applied:
            return mcp::result_message(
                id,
                mcp::tool_result(Json{{"approval", to_text(pending_id)},
                                      {"status", "applied"},
                                      {"message", "Der Benutzer hat die Änderung bestätigt; sie ist gespeichert."}}));
        case Decision::Refused:
            return mcp::result_message(
                id, mcp::tool_error("Der Benutzer hat die Änderung abgelehnt. Es wurde nichts gespeichert."));
        case Decision::Failed:
            return mcp::result_message(
                id, mcp::tool_error("Die Änderung wurde bestätigt, konnte aber nicht gespeichert werden: " + message));
        case Decision::Ended: break;
    }
    return mcp::error_message(id, mcp::kAccessEnded, message.empty() ? std::string(kGrantUnknownText) : message);
}

// The MCP session's view of one connection: its grant and the store through the worker.
// A read waits for the worker on the connection's thread; a proposal waits for the user
// on no thread at all: the broker answers it through the outbox once it is decided.
class ConnectionHost final : public mcp::Host {
public:
    ConnectionHost(Backend& backend, Broker& broker, Grant grant, std::shared_ptr<Link> link)
        : backend_(backend), broker_(broker), grant_(std::move(grant)), link_(std::move(link)) {}

    // A client that left withdraws what it still waited for.
    ~ConnectionHost() override {
        // Moved out under the lock and withdrawn after it, so that the broker is not called with
        // the mutex held.
        std::map<std::string, std::string> open;
        {
            std::lock_guard<std::mutex> guard(link_->mutex);
            open.swap(link_->proposals);
        }
        for (const auto& [request, pending_id] : open) broker_.withdraw(pending_id);
    }

    std::optional<std::string> access_problem() override {
        std::string reason;
        // Session asks before each initialize, tools/list and tools/call, so a grant that ends in
        // mid-session stops the next of them, not just the next connection.
        if (!broker_.alive(grant_.id, &reason)) return reason;
        return std::nullopt;
    }

    Json tools() override { return tools::definitions(grant_); }

    // A proposal goes through stages: its request id must be free, broker_.open gives a pending
    // id, tools::propose works on the worker, and broker->hold keeps the result until the decision
    // reaches answer. A failure after open has to undo both earlier steps: close gives up the
    // pending id, and the erase frees the request id.
    std::optional<Json> call_tool(const Json& id, const std::string& name, const Json& arguments) override {
        if (!tools::proposes(name)) return read(id, name, arguments);
        // The JSON text keeps the types apart: the number 7 becomes 7 and the text "7" keeps its
        // quotes, so they are two keys.
        const std::string request = plain(dump(id));
        {
            // A second entry under one id would overwrite the first, whose proposal could then no
            // longer be cancelled. The lock may be dropped before the insert below, because only
            // this connection's thread adds entries.
            std::lock_guard<std::mutex> guard(link_->mutex);
            if (link_->proposals.count(request))
                return mcp::error_message(id, mcp::kInvalidRequest,
                                          "Diese Anfrage-ID wartet bereits auf eine Antwort.");
        }
        std::string pending_id;
        bool access_ended = false;
        if (auto refused = broker_.open(grant_, pending_id, access_ended)) {
            if (access_ended) return mcp::error_message(id, mcp::kAccessEnded, *refused);
            return mcp::result_message(id, mcp::tool_error(*refused));
        }
        {
            std::lock_guard<std::mutex> guard(link_->mutex);
            // Entered before the task is posted, since the worker may finish and look for the
            // entry before this method returns.
            link_->proposals[request] = pending_id;
        }
        // Both callbacks can run after the connection has ended. The broker is held by plain
        // pointer and so has to outlive them; the link is held weakly, so a late answer finds it
        // gone and is dropped.
        Broker* broker = &broker_;
        std::weak_ptr<Link> link = link_;
        // The client hears the answer unless it withdrew the proposal.
        auto answer = [link, id, request, pending_id](Decision decision, std::string message) {
            auto l = link.lock();
            if (!l) return;
            {
                std::lock_guard<std::mutex> guard(l->mutex);
                // Freed before the reply is posted, so the client may use the id again as soon as
                // it has read the reply.
                l->proposals.erase(request);
            }
            l->outbox.post(proposal_answer(id, pending_id, decision, message));
        };
        // Runs on the worker after the task below: it turns a failure or an "error" outcome into a
        // reply, and otherwise hands the proposal to the broker.
        auto prepared = [broker, grant_id = grant_.id, link, id, request, pending_id, answer](
                            Json outcome, std::exception_ptr failure) {
            std::optional<Json> refused;
            if (failure) {
                // An exception_ptr can be looked into only by throwing it again.
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    refused = failure_message(*broker, grant_id, id, e);
                }
            } else if (outcome.contains("error")) {
                refused = mcp::result_message(id, mcp::tool_error(plain(outcome["error"])));
            }
            if (refused) {
                broker->close(pending_id);
                if (auto l = link.lock()) {
                    bool waiting = false;
                    {
                        std::lock_guard<std::mutex> guard(l->mutex);
                        // After a cancel or the host's destructor the entry is gone; the client
                        // then no longer waits, and no reply is sent.
                        waiting = l->proposals.erase(request) > 0;
                    }
                    if (waiting) l->outbox.post(*refused);
                }
                return;
            }
            // Puts the proposal together again from the Json the task returned, the only type
            // post_to_worker carries; a null serverId becomes an empty optional.
            Proposal p{plain(outcome["command"]), std::move(outcome["change"]), std::nullopt};
            if (outcome["serverId"].is_string()) p.server_id = plain(outcome["serverId"]);
            broker->hold(pending_id, std::move(p), answer);
        };
        // The host may be gone when the worker gets to it: the task holds copies only.
        Grant grant = grant_;
        bool posted = post_to_worker(
            backend_,
            [grant, name, arguments, broker](MethodContext& ctx) {
                try {
                    Proposal p = tools::propose(ctx.doc(), grant, name, arguments);
                    record_access(ctx, event(*broker, grant, name, "wartet auf Bestätigung", p.server_id));
                    return Json{{"command", to_text(p.command)},
                                {"change", std::move(p.change)},
                                {"serverId", p.server_id ? Json(to_text(*p.server_id)) : Json(nullptr)}};
                } catch (const MethodError& e) {
                    // There is no proposal to name the server here, so it comes from the grant or
                    // the arguments.
                    record_access(ctx, event(*broker, grant, name, std::string("abgewiesen: ") + e.what(),
                                             target_of(grant, arguments)));
                    // Returned, not thrown on, so that run_task ends normally after the refusal
                    // has been recorded.
                    return Json{{"error", e.what()}};
                }
            },
            std::move(prepared));
        // `prepared` will not run, so what it would have cleaned up is cleaned up here.
        if (!posted) {
            broker_.close(pending_id);
            std::lock_guard<std::mutex> guard(link_->mutex);
            link_->proposals.erase(request);
            return mcp::result_message(id, mcp::tool_error("Trelvik Pro wird gerade beendet."));
        }
        // No response yet: `prepared` or `answer` posts it through the outbox.
        return std::nullopt;
    }

    // The client stopped waiting (its own time limit, say): the proposal leaves the
    // user's list at once instead of waiting for an answer nobody reads.
    void cancel(const Json& request_id) override {
        std::string pending_id;
        {
            std::lock_guard<std::mutex> guard(link_->mutex);
            // The key is formed as in call_tool. Reads never have an entry, and an answered
            // proposal has lost its own, so a cancel that comes too late does nothing.
            auto it = link_->proposals.find(plain(dump(request_id)));
            if (it == link_->proposals.end()) return;
            pending_id = it->second;
            // Withdrawn or decided, the client hears nothing more of it.
            link_->proposals.erase(it);
        }
        broker_.withdraw(pending_id);
    }

private:
    static AuditEvent event(Broker& broker, const Grant& grant, const std::string& action, std::string result,
                            std::optional<std::string> server_id) {
        return AuditEvent{broker.now(), grant.label, grant.id, action, std::move(result), std::move(server_id)};
    }

    static std::optional<std::string> target_of(const Grant& grant, const Json& arguments) {
        // A grant bound to one server is recorded under that server, whatever the arguments name.
        if (grant.server_id) return grant.server_id;
        if (auto id = text_member(arguments, "serverId")) return std::string(*id);
        return std::nullopt;
    }

    // A MethodError is caught on the worker, where the refusal can still be recorded; other
    // exceptions come back through the future and end in failure_message.
    Json read(const Json& id, const std::string& name, const Json& arguments) {
        try {
            // Capturing by reference works here, unlike in call_tool, because this thread waits
            // until the task is over.
            Json outcome = on_worker(backend_, [&](MethodContext& ctx) {
                try {
                    Json value = tools::read(ctx.doc(), grant_, name, arguments);
                    record_access(ctx, event(broker_, grant_, name, "gelesen", target_of(grant_, arguments)));
                    // Wrapped, so that a tool's value with an "error" member of its own is not
                    // taken for a refusal.
                    return Json{{"value", std::move(value)}};
                } catch (const MethodError& e) {
                    record_access(ctx, event(broker_, grant_, name, std::string("abgewiesen: ") + e.what(),
                                             target_of(grant_, arguments)));
                    return Json{{"error", e.what()}};
                }
            });
            if (outcome.contains("error")) return mcp::result_message(id, mcp::tool_error(plain(outcome["error"])));
            return mcp::result_message(id, mcp::tool_result(outcome["value"]));
        } catch (const std::exception& e) {
            return failure_message(broker_, grant_.id, id, e);
        }
    }

    // Static and given the broker, because a proposal's callback may need it after the host is
    // gone.
    static Json failure_message(Broker& broker, const std::string& grant_id, const Json& id, const std::exception& e) {
        std::string reason;
        // Asked first, so that work which failed after the grant ended reports the lost access and
        // not some consequence of it.
        if (!broker.alive(grant_id, &reason)) return mcp::error_message(id, mcp::kAccessEnded, reason);
        // Only these two types have their text passed on; any other exception gets a fixed
        // sentence, and its details stay inside.
        if (dynamic_cast<const MethodError*>(&e) || dynamic_cast<const StoreError*>(&e))
            return mcp::result_message(id, mcp::tool_error(e.what()));
        return mcp::result_message(id, mcp::tool_error("Interner Fehler im Backend; es wurde nichts geändert."));
    }

    Backend& backend_;
    Broker& broker_;
    Grant grant_;
    std::shared_ptr<Link> link_;
};

}  // namespace

// The name depends on the data folder's path alone, so a second backend on the same folder arrives
// at the same socket and can notice the first. The path is hashed as text: two spellings of one
// folder give two names.
std::filesystem::path broker_socket_path(const std::filesystem::path& runtime_dir,
                                         const std::filesystem::path& data_dir) {
    unsigned char digest[32];
    unsigned int size = 0;
    const std::string text = data_dir.string();
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    // The first 8 of the 32 digest bytes give 16 hex digits, plus the NUL. Each snprintf writes
    // its own NUL, which the next one overwrites.
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return runtime_dir / kFolderName / ("broker-" + std::string(hex) + ".sock");
}

// Ends with a listening socket and a running acceptor, or throws. The folders are checked before
// the socket is made in them, and the thread starts last, when all it uses exists.
SocketServer::SocketServer(Backend& backend, Broker& broker, std::filesystem::path path)
    : backend_(backend), broker_(broker), path_(std::move(path)) {
    const auto folder = path_.parent_path();
    const auto runtime_dir = folder.parent_path();
    // The path is runtime folder, kFolderName, socket name, so the runtime folder is two levels
    // up. If it was empty, the path begins with kFolderName and nothing is left here.
    if (runtime_dir.empty() || !runtime_dir.is_absolute())
        unavailable("XDG_RUNTIME_DIR (das private Laufzeitverzeichnis der Sitzung) ist nicht gesetzt.");
    check_private_folder(runtime_dir, true);
    // An existing folder is fine, because the check below looks at its owner and mode whoever made
    // it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        unavailable(folder.string() + ": " + std::strerror(errno));
    check_private_folder(folder, false);
    sockaddr_un addr = address_of(path_);

    // A socket left by a backend that ended without cleaning up is replaced; one that
    // still answers belongs to a backend on the same store, which keeps it.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        // Refused rather than removed: the unlink below must hit nothing but a socket.
        if (!S_ISSOCK(st.st_mode)) unavailable(path_.string() + " ist kein Socket.");
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // connect succeeds only while a process listens; a socket file left behind refuses it.
        bool answered = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (answered) unavailable("ein anderer Trelvik.Backend-Prozess betreibt ihn bereits für diesen Datenordner.");
        ::unlink(path_.c_str());
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) unavailable(std::strerror(errno));
    // The order counts: nobody can connect before listen, and by then the mode is already 0600.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        // Copied first, since close and unlink may change errno. The destructor does not run when
        // a constructor throws, so the cleanup has to happen here.
        std::string why = std::strerror(errno);
        ::close(listen_fd_);
        ::unlink(path_.c_str());
        unavailable(why);
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

SocketServer::~SocketServer() {
    stopping_ = true;
    char byte = 0;
    // accept_loop polls without a time limit; this byte is what wakes it.
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    // Joined before the connections are touched: from here on nothing adds to the list or removes
    // from it.
    acceptor_.join();
    {
        std::lock_guard<std::mutex> guard(connections_mutex_);
        // shutdown ends a blocked read but leaves the descriptor open, because each thread closes
        // its own in serve. For a connection already finished fd is -1 and the call merely fails.
        for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
    }
    // Joined without the mutex: finish in serve takes it to close the descriptor, so holding it
    // here would deadlock.
    for (auto& c : connections_) c->thread.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink(path_.c_str());
}

void SocketServer::accept_loop() {
    while (!stopping_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stopping_ || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> guard(connections_mutex_);
        // Finished connections are cleared away only here, when another arrives, and before the
        // count, so that they take up no place. The join is short, as setting done is the thread's
        // last step.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        if (connections_.size() >= kMaxConnections) {
            // Told why on the spot, without a thread: a fresh socket takes one short line at once.
            JsonText refusal = mcp::line_of(Json{{"ok", false}, {"error", to_text(kTooManyConnectionsText)}});
            // MSG_DONTWAIT also matters because the acceptor holds connections_mutex_ here, which
            // every closing connection needs.
            [[maybe_unused]] auto sent = ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // Stays valid when the list changes: it holds pointers, so the Connection itself does not
        // move.
        Connection& ref = *c;
        connections_.push_back(std::move(c));
        ref.thread = std::thread([this, &ref] {
            serve(ref);
            ref.done = true;
        });
    }
}

void SocketServer::serve(Connection& connection) {
    const int fd = connection.fd;
    auto finish = [&] {
        ::shutdown(fd, SHUT_RDWR);
        // Close and -1 belong together under the mutex; otherwise the destructor could shut down a
        // number the system had already given to another descriptor.
        std::lock_guard<std::mutex> guard(connections_mutex_);
        ::close(fd);
        connection.fd = -1;
    };
    // Sends directly, since there is no outbox before a grant is accepted.
    auto refuse = [&](std::string_view why) {
        JsonText line = mcp::line_of(Json{{"ok", false}, {"error", to_text(why)}});
        send_all(fd, std::string_view(line.data(), line.size()));
        finish();
    };
    // Checked before anything is read; such a peer gets no reply at all.
    if (!same_user(fd)) {
        std::fputs("Trelvik.Backend: MCP-Verbindung eines anderen Benutzers abgewiesen.\n", stderr);
        finish();
        return;
    }
    set_receive_timeout(fd, kHelloTimeoutSeconds);
    LineReader reader(fd, mcp::kMaxMessageBytes + 1);
    secure::SecureBytes line;
    std::optional<Grant> grant;
    if (reader.next(line) == LineReader::Status::Line) {
        if (auto hello = parse_line(line)) {
            // A client shows its token, the self-test its secret and a grant id. A hello with a
            // token never reaches the second way, even when the token is refused.
            if (auto token = text_member(*hello, "token")) {
                grant = broker_.authenticate(*token);
            } else if (auto secret = text_member(*hello, "selfTest");
                       secret && broker_.self_test_secret_matches(*secret)) {
                if (auto id = text_member(*hello, "grant")) grant = broker_.alive(std::string(*id));
            }
            *hello = Json();  // wiped by the heap as it goes
        }
    }
    // No line, unreadable JSON and a refused token all end here with the same text.
    if (!grant) {
        refuse(kGrantUnknownText);
        return;
    }
    set_receive_timeout(fd, 0);
    auto link = std::make_shared<Link>(fd);
    // Posted before the session exists, so the greeting comes ahead of every reply.
    link->outbox.post(Json{{"ok", true}});
    {
        ConnectionHost host(backend_, broker_, *grant, link);
        mcp::Session session(host);
        for (;;) {
            // Waiting before the read means that a client which sends but does not read its
            // replies is not read from either, so its requests cannot pile up answers without
            // limit.
            link->outbox.wait_for_room();
            auto status = reader.next(line);
            if (status == LineReader::Status::End || status == LineReader::Status::Error) break;
            if (status == LineReader::Status::TooLong) {
                link->outbox.post(mcp::error_message(nullptr, mcp::kInvalidRequest, "Die Nachricht ist zu groß."));
                continue;
            }
            if (auto response = session.handle(secure::as_text(line))) link->outbox.post(*response);
        }
    }  // withdraws the proposals still waiting
    // A client that closed only its sending side, as the relay does, still gets what is queued.
    // The sender thread must be done with fd before finish closes it.
    link->outbox.stop();
    finish();
}

// Connects through the real socket like a client and goes as far as tools/list, so it covers the
// path, the hello and the handshake without calling a tool. Any step that fails throws a
// MethodError with a text for the user.
Json run_self_test(Broker& broker, const std::string& grant_id) {
    const auto path = broker.socket_path();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = address_of(path);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        throw MethodError("Der MCP-Broker ist nicht erreichbar (" + path.string() + ").");
    }
    set_receive_timeout(fd, 5);
    LineReader reader(fd, mcp::kMaxMessageBytes + 1);
    secure::SecureBytes line;
    // Pass false for a notification, which gets no reply to wait for. Replies are not matched by
    // id; that works because only one request is open at a time.
    auto exchange = [&](const Json& message, bool answered) -> Json {
        JsonText text = mcp::line_of(message);
        if (!send_all(fd, std::string_view(text.data(), text.size())))
            throw MethodError("Der MCP-Broker hat die Verbindung beendet.");
        if (!answered) return nullptr;
        if (reader.next(line) != LineReader::Status::Line) throw MethodError("Der MCP-Broker hat nicht geantwortet.");
        auto reply = parse_line(line);
        if (!reply) throw MethodError("Der MCP-Broker hat unlesbar geantwortet.");
        return *reply;
    };
    try {
        Json hello =
            exchange(Json{{"selfTest", to_text(broker.self_test_secret())}, {"grant", to_text(grant_id)}}, true);
        // The server's own reason is passed on when it gave one.
        if (!is_true(hello, "ok")) throw MethodError(hello.value("error", std::string(kGrantUnknownText)));
        Json init =
            exchange(Json{{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "initialize"},
                          {"params", Json{{"protocolVersion", to_text(mcp::kProtocolVersions[0])},
                                          {"capabilities", Json::object()},
                                          {"clientInfo", Json{{"name", "trelvik-mcp-test"}, {"version", "1.0.0"}}}}}},
                     true);
        if (!init.contains("result"))
            throw MethodError(init["error"].value("message", "Der Handshake ist fehlgeschlagen."));
        exchange(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, false);
        Json list = exchange(Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}, true);
        if (!list.contains("result")) throw MethodError(list["error"].value("message", "Die Werkzeugliste fehlt."));
        Json tools = Json::array();
        for (const auto& t : list["result"].value("tools", Json::array())) tools.push_back(t.value("name", ""));
        ::close(fd);
        return Json{{"ok", true},
                    {"socket", to_text(path.string())},
                    {"protocolVersion", init["result"].value("protocolVersion", "")},
                    {"serverInfo", init["result"].value("serverInfo", Json::object())},
                    {"tools", std::move(tools)}};
    } catch (...) {
        ::close(fd);
        // Thrown on unchanged; the handler exists only to close the socket whichever step failed.
        throw;
    }
}

}  // namespace trelvik::backend
