/*
 * Makes IPv4 loopback sockets on system-chosen ports, either kept open and listening or closed at
 * once to yield just a port number.
 */
#include "tests/support/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trelvik::test {

namespace {

// A socket bound to 127.0.0.1 at a port the system chose.
LoopbackListener bound_socket() {
    LoopbackListener bound;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return bound;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    // The port is still 0 in the bind, which asks the system to choose; getsockname then reads the
    // choice back into `at`.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        ::close(fd);
        return bound;
    }
    bound.fd = fd;
    bound.port = ntohs(at.sin_port);
    return bound;
}

}  // namespace

LoopbackListener listen_on_loopback(int backlog) {
    LoopbackListener listener = bound_socket();
    if (listener.fd >= 0 && ::listen(listener.fd, backlog) != 0) {
        ::close(listener.fd);
        return {};
    }
    return listener;
}

// Nothing reserves the port after the close, so another process may take it. The result is 0 when
// no socket could be bound.
int free_port() {
    const LoopbackListener bound = bound_socket();
    if (bound.fd >= 0) ::close(bound.fd);
    return bound.port;
}

}  // namespace trelvik::test
