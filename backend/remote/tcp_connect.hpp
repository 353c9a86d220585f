#pragma once
// A TCP connection to a host name or address and a port, given up after a timeout or
// on cancel. Each address the name resolves to is tried in turn.
#include <chrono>
#include <string>
#include <string_view>

#include "backend/remote/cancel.hpp"

namespace trelvik::backend::remote {

// "host:port" as the messages show it ("[::1]:22" for an IPv6 address).
std::string endpoint_text(std::string_view host, int port);

// The connected socket (blocking, close-on-exec); throws RemoteError with a German text.
int connect_tcp(std::string_view host, int port, Cancel& cancel, std::chrono::milliseconds timeout);

// Closes the socket when it goes out of scope.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }
    int get() const noexcept { return fd_; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() noexcept;

private:
    int fd_ = -1;
};

}  // namespace trelvik::backend::remote
