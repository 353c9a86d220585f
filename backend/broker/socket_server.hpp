#pragma once
// The broker's Unix socket in $XDG_RUNTIME_DIR, where "Trelvik.Backend --mcp" hands
// over the client's messages. Only processes of the same user get in (checked with
// SO_PEERCRED on every connection, besides the socket's mode 0600 in a 0700 folder),
// and only with the token of a live grant: the first line is {"token": …}, answered
// {"ok": true} or {"ok": false, "error": …}; after that the connection carries the
// MCP session, one JSON-RPC message a line.
#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "backend/json.hpp"

namespace trelvik::backend {

class Backend;
class Broker;

// "<runtime dir>/trelvik-pro/broker-<digest of the data folder>.sock"
std::filesystem::path broker_socket_path(const std::filesystem::path& runtime_dir,
                                         const std::filesystem::path& data_dir);

// Connections served at once, each by a reading and a sending thread; more are refused.
// Each AI client keeps one, and "mcp-test" one for a moment: sixteen leave room for every
// client a person runs, while what clients can make this process keep stays bounded.
inline constexpr std::size_t kMaxConnections = 16;

class SocketServer {
public:
    // Creates the folder and the socket and starts listening. Throws MethodError.
    SocketServer(Backend& backend, Broker& broker, std::filesystem::path path);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void accept_loop();
    void serve(Connection& connection);

    Backend& backend_;
    Broker& broker_;
    std::filesystem::path path_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::mutex connections_mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::thread acceptor_;
};

// "mcp-test": opens a session for the grant through the socket, as a client would,
// runs the handshake and lists the tools. Throws MethodError with what went wrong.
Json run_self_test(Broker& broker, const std::string& grant_id);

}  // namespace trelvik::backend
