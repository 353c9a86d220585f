/*
 * Resolves a host name and tries its addresses in order until one accepts a TCP connection. Each
 * attempt runs on a non-blocking socket, polled together with the cancel's wake descriptor, so a
 * cancel or the common deadline can end the wait. A Socket owns the descriptor during the attempt
 * and closes it on failure; on success it moves up to connect_tcp, which releases it to the
 * caller. If no address works, the attempts' outcomes are reduced to one for the error text.
 */
#include "backend/remote/tcp_connect.hpp"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "backend/remote/remote_error.hpp"

namespace trelvik::backend::remote {

std::string endpoint_text(std::string_view host, int port) {
    std::string h(host);
    // A colon in the host means an IPv6 address, which would run into the port; "[::1]" already
    // has its brackets and stays as it is.
    if (h.find(':') != std::string::npos && !h.starts_with('[')) h = "[" + h + "]";
    return h + ":" + std::to_string(port);
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check a self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// Harmless to repeat, as -1 marks an empty Socket; 0 is a valid descriptor and is closed.
void Socket::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

enum class Attempt { Connected, Refused, TimedOut, Unreachable };

// Sets `out` only on Connected. A cancel is reported as TimedOut, so the caller must ask `cancel`
// before it trusts that result.
Attempt try_address(const addrinfo& ai, Cancel& cancel, std::chrono::steady_clock::time_point deadline, Socket& out) {
    Socket s(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
    if (s.get() < 0) return Attempt::Unreachable;
    if (::connect(s.get(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno == ECONNREFUSED) return Attempt::Refused;
        if (errno != EINPROGRESS) return Attempt::Unreachable;
        for (;;) {
            // Recomputed each round, so interruptions and wake-ups do not extend the wait. The
            // cast cuts off fractions: 0.6 ms left counts as 0 and times out.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Attempt::TimedOut;
            pollfd fds[2] = {{s.get(), POLLOUT, 0}, {cancel.wake_fd(), POLLIN, 0}};
            int n = ::poll(fds, 2, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (cancel.cancelled()) return Attempt::TimedOut;
            if (n < 0) return Attempt::Unreachable;
            // A wake-up without a cancel is drained and the wait goes on.
            if (fds[1].revents != 0) cancel.drain();
            if (fds[0].revents != 0) break;
        }
        // poll also wakes for a failed connect; only SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &len);
        if (error == ECONNREFUSED) return Attempt::Refused;
        if (error != 0) return Attempt::Unreachable;
    }
    int flags = ::fcntl(s.get(), F_GETFL);
    ::fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK);
    // Small writes, such as single key presses, go out at once instead of being held back to be
    // combined.
    int one = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::move(s);
    return Attempt::Connected;
}

}  // namespace

int connect_tcp(std::string_view host_in, int port, Cancel& cancel, std::chrono::milliseconds timeout) {
    std::string host(host_in);
    // getaddrinfo wants the bare address: "[::1]" becomes "::1", and endpoint_text adds the
    // brackets again for messages.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string where = endpoint_text(host, port);
    if (host.empty()) throw RemoteError("Für die Verbindung ist keine Adresse eingetragen.");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // A cancel during the blocking lookup is noticed here, ahead of any lookup error.
    if (cancel.cancelled()) {
        if (found != nullptr) ::freeaddrinfo(found);
        throw RemoteError("Der Verbindungsaufbau wurde abgebrochen.");
    }
    if (rc != 0 || found == nullptr)
        throw RemoteError("Die Adresse „" + host +
                          "“ konnte nicht aufgelöst werden. Bitte Hostnamen und Netzwerk prüfen.");

    // One deadline for all addresses: with a 10 s timeout, a first address that fails after 7 s
    // leaves 3 s for the rest.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Attempt worst = Attempt::Unreachable;
    Socket connected;
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        Attempt a = try_address(*ai, cancel, deadline, connected);
        if (a == Attempt::Connected) break;
        // Refused sticks once seen; otherwise the latest outcome wins. Refused then Unreachable
        // stays Refused, while TimedOut then Unreachable becomes Unreachable.
        if (a == Attempt::Refused || worst != Attempt::Refused) worst = a;
        if (cancel.cancelled() || std::chrono::steady_clock::now() >= deadline) break;
    }
    ::freeaddrinfo(found);
    // Checked before success: a socket that connected just as the cancel came is closed by its
    // Socket.
    if (cancel.cancelled()) throw RemoteError("Der Verbindungsaufbau wurde abgebrochen.");
    // From here the caller owns the descriptor and must close it.
    if (connected.get() >= 0) return connected.release();
    switch (worst) {
        case Attempt::Refused:
            throw RemoteError("Verbindung zu " + where + " abgelehnt: dort nimmt kein Dienst Verbindungen an.");
        case Attempt::TimedOut: throw RemoteError("Zeitüberschreitung beim Verbindungsaufbau zu " + where + ".");
        default: throw RemoteError(where + " ist nicht erreichbar. Bitte Adresse und Netzwerk prüfen.");
    }
}

}  // namespace trelvik::backend::remote
