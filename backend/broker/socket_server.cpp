#include "backend/broker/socket_server.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

constexpr int kHelloTimeoutSeconds = 10;
constexpr std::string_view kFolderName = "trelvik-pro";

[[noreturn]] void unavailable(const std::string& why) {
    throw MethodError("Der MCP-Broker kann nicht starten: " + why);
}

// The folder must be ours and closed to others, or another user could swap the socket.
void check_private_folder(const std::filesystem::path& dir, bool group_other_readable_ok) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) unavailable(dir.string() + " ist kein Ordner.");
    if (st.st_uid != ::geteuid()) unavailable(dir.string() + " gehört einem anderen Benutzer.");
    mode_t forbidden = group_other_readable_ok ? 022 : 077;
    if ((st.st_mode & forbidden) != 0) unavailable(dir.string() + " ist für andere Benutzer offen.");
}

sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof addr.sun_path) unavailable("der Pfad des Sockets ist zu lang.");
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void set_receive_timeout(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

std::optional<Json> parse_line(const secure::SecureBytes& line) {
    if (nests_deeper_than(secure::as_text(line), mcp::kMaxMessageDepth)) return std::nullopt;
    Json value = Json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Runs fn on the worker thread with the store and waits for it.
Json on_worker(Backend& backend, std::function<Json(MethodContext&)> fn) {
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    bool posted = backend.post([&backend, promise, fn = std::move(fn), stop = backend.session_token()] {
        try {
            promise->set_value(backend.run_task(fn, stop));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (!posted) throw MethodError("Trelvik Pro wird gerade beendet.");
    return future.get();
}

// The MCP session's view of one connection: its grant, the store through the worker,
// and the calls that wait for the user on threads of their own, so that the session
// keeps answering meanwhile.
class ConnectionHost final : public mcp::Host {
public:
    ConnectionHost(Backend& backend, Broker& broker, Grant grant, std::function<void(const Json&)> send)
        : backend_(backend), broker_(broker), grant_(std::move(grant)), send_(std::move(send)) {}

    ~ConnectionHost() override {
        closed_ = true;
        for (auto& t : waiters_) t.join();
    }

    std::optional<std::string> access_problem() override {
        std::string reason;
        if (!broker_.alive(grant_.id, &reason)) return reason;
        return std::nullopt;
    }

    Json tools() override { return tools::definitions(grant_); }

    std::optional<Json> call_tool(const Json& id, const std::string& name, const Json& arguments) override {
        if (!tools::proposes(name)) return read(id, name, arguments);
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard<std::mutex> guard(calls_mutex_);
            calls_[plain(dump(id))] = cancelled;
        }
        waiters_.emplace_back([this, id, name, arguments, cancelled] {
            Json response = propose(id, name, arguments, *cancelled);
            {
                std::lock_guard<std::mutex> guard(calls_mutex_);
                calls_.erase(plain(dump(id)));
            }
            // A cancelled request gets no answer.
            if (!cancelled->load()) send_(response);
        });
        return std::nullopt;
    }

    // The client stopped waiting (its own time limit, say): the proposal leaves the
    // user's list instead of waiting for an answer nobody reads.
    void cancel(const Json& request_id) override {
        std::lock_guard<std::mutex> guard(calls_mutex_);
        auto it = calls_.find(plain(dump(request_id)));
        if (it != calls_.end()) it->second->store(true);
    }

private:
    AuditEvent event(const std::string& action, std::string result, std::optional<std::string> server_id) const {
        return AuditEvent{broker_.now(), grant_.label, grant_.id, action, std::move(result), std::move(server_id)};
    }

    std::optional<std::string> target_of(const Json& arguments) const {
        if (grant_.server_id) return grant_.server_id;
        if (auto id = text_member(arguments, "serverId")) return std::string(*id);
        return std::nullopt;
    }

    Json read(const Json& id, const std::string& name, const Json& arguments) {
        try {
            Json outcome = on_worker(backend_, [&](MethodContext& ctx) {
                try {
                    Json value = tools::read(ctx.doc(), grant_, name, arguments);
                    record_access(ctx, event(name, "gelesen", target_of(arguments)));
                    return Json{{"value", std::move(value)}};
                } catch (const MethodError& e) {
                    record_access(ctx, event(name, std::string("abgewiesen: ") + e.what(), target_of(arguments)));
                    return Json{{"error", e.what()}};
                }
            });
            if (outcome.contains("error")) return mcp::result_message(id, mcp::tool_error(plain(outcome["error"])));
            return mcp::result_message(id, mcp::tool_result(outcome["value"]));
        } catch (const std::exception& e) {
            return failure(id, e);
        }
    }

    Json propose(const Json& id, const std::string& name, const Json& arguments, const std::atomic<bool>& cancelled) {
        std::string pending_id;
        try {
            Json outcome = on_worker(backend_, [&](MethodContext& ctx) {
                try {
                    Proposal p = tools::propose(ctx.doc(), grant_, name, arguments);
                    record_access(ctx, event(name, "wartet auf Bestätigung", p.server_id));
                    return Json{{"command", to_text(p.command)},
                                {"change", std::move(p.change)},
                                {"serverId", p.server_id ? Json(to_text(*p.server_id)) : Json(nullptr)}};
                } catch (const MethodError& e) {
                    record_access(ctx, event(name, std::string("abgewiesen: ") + e.what(), target_of(arguments)));
                    return Json{{"error", e.what()}};
                }
            });
            if (outcome.contains("error")) return mcp::result_message(id, mcp::tool_error(plain(outcome["error"])));
            Proposal p{plain(outcome["command"]), std::move(outcome["change"]), std::nullopt};
            if (outcome["serverId"].is_string()) p.server_id = plain(outcome["serverId"]);
            pending_id = broker_.hold(grant_, std::move(p));
        } catch (const std::exception& e) {
            return failure(id, e);
        }
        auto [decision, message] = broker_.wait(pending_id, [&] { return closed_.load() || cancelled.load(); });
        switch (decision) {
            case Decision::Applied:
                return mcp::result_message(
                    id, mcp::tool_result(
                            Json{{"approval", to_text(pending_id)},
                                 {"status", "applied"},
                                 {"message", "Der Benutzer hat die Änderung bestätigt; sie ist gespeichert."}}));
            case Decision::Refused:
                return mcp::result_message(
                    id, mcp::tool_error("Der Benutzer hat die Änderung abgelehnt. Es wurde nichts gespeichert."));
            case Decision::Failed:
                return mcp::result_message(
                    id,
                    mcp::tool_error("Die Änderung wurde bestätigt, konnte aber nicht gespeichert werden: " + message));
            default:
                return mcp::error_message(id, mcp::kAccessEnded,
                                          message.empty() ? std::string(kGrantUnknownText) : message);
        }
    }

    Json failure(const Json& id, const std::exception& e) {
        if (auto problem = access_problem()) return mcp::error_message(id, mcp::kAccessEnded, *problem);
        if (dynamic_cast<const MethodError*>(&e) || dynamic_cast<const StoreError*>(&e))
            return mcp::result_message(id, mcp::tool_error(e.what()));
        return mcp::result_message(id, mcp::tool_error("Interner Fehler im Backend; es wurde nichts geändert."));
    }

    Backend& backend_;
    Broker& broker_;
    Grant grant_;
    std::function<void(const Json&)> send_;
    std::atomic<bool> closed_{false};
    std::mutex calls_mutex_;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> calls_;  // proposals waiting, by request id
    std::vector<std::thread> waiters_;
};

}  // namespace

std::filesystem::path broker_socket_path(const std::filesystem::path& runtime_dir,
                                         const std::filesystem::path& data_dir) {
    unsigned char digest[32];
    unsigned int size = 0;
    const std::string text = data_dir.string();
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return runtime_dir / kFolderName / ("broker-" + std::string(hex) + ".sock");
}

SocketServer::SocketServer(Backend& backend, Broker& broker, std::filesystem::path path)
    : backend_(backend), broker_(broker), path_(std::move(path)) {
    const auto folder = path_.parent_path();
    const auto runtime_dir = folder.parent_path();
    if (runtime_dir.empty() || !runtime_dir.is_absolute())
        unavailable("XDG_RUNTIME_DIR (das private Laufzeitverzeichnis der Sitzung) ist nicht gesetzt.");
    check_private_folder(runtime_dir, true);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        unavailable(folder.string() + ": " + std::strerror(errno));
    check_private_folder(folder, false);
    sockaddr_un addr = address_of(path_);

    // A socket left by a backend that ended without cleaning up is replaced; one that
    // still answers belongs to a backend on the same store, which keeps it.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) unavailable(path_.string() + " ist kein Socket.");
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool answered = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (answered) unavailable("ein anderer Trelvik.Backend-Prozess betreibt ihn bereits für diesen Datenordner.");
        ::unlink(path_.c_str());
    }
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) unavailable(std::strerror(errno));
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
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
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    acceptor_.join();
    {
        std::lock_guard<std::mutex> guard(connections_mutex_);
        for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
    }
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
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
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
    std::mutex write_mutex;
    auto send = [&](const Json& message) {
        JsonText line = mcp::line_of(message);
        std::lock_guard<std::mutex> guard(write_mutex);
        send_all(fd, std::string_view(line.data(), line.size()));
    };
    auto finish = [&] {
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard<std::mutex> guard(connections_mutex_);
        ::close(fd);
        connection.fd = -1;
    };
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
            if (auto token = text_member(*hello, "token")) {
                grant = broker_.authenticate(*token);
            } else if (auto secret = text_member(*hello, "selfTest");
                       secret && broker_.self_test_secret_matches(*secret)) {
                if (auto id = text_member(*hello, "grant")) grant = broker_.alive(std::string(*id));
            }
            *hello = Json();  // wiped by the heap as it goes
        }
    }
    if (!grant) {
        send(Json{{"ok", false}, {"error", to_text(kGrantUnknownText)}});
        finish();
        return;
    }
    send(Json{{"ok", true}});
    set_receive_timeout(fd, 0);
    {
        ConnectionHost host(backend_, broker_, *grant, send);
        mcp::Session session(host);
        for (;;) {
            auto status = reader.next(line);
            if (status == LineReader::Status::End || status == LineReader::Status::Error) break;
            if (status == LineReader::Status::TooLong) {
                send(mcp::error_message(nullptr, mcp::kInvalidRequest, "Die Nachricht ist zu groß."));
                continue;
            }
            if (auto response = session.handle(secure::as_text(line))) send(*response);
        }
    }  // waits for the calls still running; they give up once the client is gone
    finish();
}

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
        throw;
    }
}

}  // namespace trelvik::backend
