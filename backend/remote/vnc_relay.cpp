#include "backend/remote/vnc_relay.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "backend/remote/remote_error.hpp"

namespace trelvik::backend::remote {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Sends what it can of `pending` from `offset` on; false when the peer is gone.
bool send_some(int fd, const std::vector<std::uint8_t>& pending, std::size_t& offset) {
    while (offset < pending.size()) {
        ssize_t n = ::send(fd, pending.data() + offset, pending.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            offset += static_cast<std::size_t>(n);
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

// Reads what is there into `into`: 0 at the end of the stream, -1 on an error, else 1
// (also when nothing was there).
int receive_some(int fd, std::vector<std::uint8_t>& into) {
    into.resize(kChunk);
    ssize_t n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
    if (n > 0) {
        into.resize(static_cast<std::size_t>(n));
        return 1;
    }
    into.clear();
    if (n == 0) return 0;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 1 : -1;
}

}  // namespace

VncRelay::VncRelay(int server) : server_(server) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw RemoteError("Die VNC-Verbindung konnte nicht vorbereitet werden.");
    client_end_ = pair[0];
    relay_end_ = pair[1];
    set_nonblocking(relay_end_);
    set_nonblocking(server_);
    thread_ = std::thread([this] { run(); });
}

VncRelay::~VncRelay() {
    stop();
    ::close(client_end_);
    ::close(relay_end_);
}

void VncRelay::stop() {
    if (!thread_.joinable()) return;
    ::shutdown(server_, SHUT_RDWR);
    ::shutdown(relay_end_, SHUT_RDWR);
    thread_.join();
}

void VncRelay::run() {
    auto stream = std::make_unique<rfb::ServerStream>();
    std::vector<std::uint8_t> from_server, to_client, from_client;
    std::size_t server_taken = 0, client_sent = 0, server_sent = 0;
    bool server_open = true;
    // libvncclient sees the end of what it may read, while what it still writes goes into
    // the pair's buffer: it fails on its next read, and the fault explains why.
    auto finish = [&] {
        ::shutdown(relay_end_, SHUT_WR);
        ::shutdown(server_, SHUT_RDWR);
    };
    for (;;) {
        // What the server sent and is not yet checked goes through the stream as soon
        // as the client has taken what passed before it.
        if (client_sent == to_client.size() && server_taken < from_server.size()) {
            to_client.clear();
            client_sent = 0;
            server_taken +=
                stream->server_bytes(std::span<const std::uint8_t>(from_server).subspan(server_taken), to_client);
            refused_ = stream->refused();
            if (stream->fault() != rfb::Fault::none) {
                fault_ = stream->fault();
                return finish();
            }
        }
        const bool server_drained = server_taken == from_server.size();
        if (!server_open && server_drained && client_sent == to_client.size()) return finish();

        pollfd fds[2] = {{server_, 0, 0}, {relay_end_, 0, 0}};
        if (server_open && server_drained) fds[0].events |= POLLIN;
        if (server_sent < from_client.size()) fds[0].events |= POLLOUT;
        if (server_sent == from_client.size()) fds[1].events |= POLLIN;
        if (client_sent < to_client.size()) fds[1].events |= POLLOUT;
        // A side we wait for nothing from is left out: its hang-up would wake us for nothing.
        for (pollfd& p : fds)
            if (p.events == 0) p.fd = -1;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return finish();
        }

        if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
            if (!send_some(relay_end_, to_client, client_sent)) return finish();
        }
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP) && server_sent < from_client.size()) {
            if (!send_some(server_, from_client, server_sent)) return finish();
        }
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP) && server_sent == from_client.size()) {
            // The client's bytes go on unchanged; the stream learns from them what the
            // server may send next.
            server_sent = 0;
            const int got = receive_some(relay_end_, from_client);
            if (got <= 0) return finish();
            stream->client_bytes(from_client);
            if (stream->fault() != rfb::Fault::none) {
                fault_ = stream->fault();
                return finish();
            }
            if (!send_some(server_, from_client, server_sent)) return finish();
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP) && server_open && server_drained) {
            server_taken = 0;
            const int got = receive_some(server_, from_server);
            if (got <= 0) server_open = false;
        }
    }
}

}  // namespace trelvik::backend::remote
