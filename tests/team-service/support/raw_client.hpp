/*
 * Builds HTTP/1.1 requests as text, sends them over a loopback TCP socket and parses the status
 * and JSON of the answer. request_text() makes the bytes, Connection carries them and Reply holds
 * the outcome. A caller checks ok() after construction, then sends, then receives.
 */
#pragma once
// Requests to the real service over plain sockets, byte for byte as a test writes them, so
// that no client library mends them on the way; from any loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/json.hpp"

namespace trelvik::testing {

struct Reply {
    int status = 0;  // 0: no answer
    trelvik::Json body;
};

class Connection {
public:
    // `from`: the loopback address the connection comes from (127.0.0.1 unless given).
    explicit Connection(int port, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from != nullptr) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &source.sin_addr);
            // The source port stays 0, so the system picks one. After a failed bind fd_ is -1 and
            // the connect below is skipped.
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) close();
        }
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) close();
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // could end the test process. A call may take part of the bytes, hence the loop.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads one answer (status and JSON body); gives up at the deadline (status 0).
    Reply receive(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        std::string text;
        char buffer[65536];
        // One end time for the whole answer, so a slow trickle of bytes cannot extend it.
        auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (!readable_before(end)) break;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            auto head_end = text.find("\r\n\r\n");
            if (head_end == std::string::npos) continue;
            auto length_at = text.find("Content-Length: ");
            // Without a length in the head, reading goes on until the connection closes or time
            // runs out.
            if (length_at == std::string::npos || length_at > head_end) continue;
            std::size_t length = std::stoul(text.substr(length_at + 16));
            // The 4 is the blank line's "\r\n\r\n": with head_end at 80 and a length of 20, the
            // answer is complete at 104 bytes.
            if (text.size() >= head_end + 4 + length) break;
        }
        Reply out;
        if (text.rfind("HTTP/1.1 ", 0) != 0) return out;
        out.status = std::stoi(text.substr(9, 3));
        auto head_end = text.find("\r\n\r\n");
        out.body = trelvik::Json::parse(head_end == std::string::npos ? std::string() : text.substr(head_end + 4),
                                        nullptr, false);
        return out;
    }
    // Whether the service ended the connection (reading to its end) within the time.
    bool closed_within(std::chrono::milliseconds time) {
        auto end = std::chrono::steady_clock::now() + time;
        char buffer[4096];
        while (readable_before(end)) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Both an orderly end (0) and an error such as a reset count as closed; data received
            // before that is dropped.
            if (n <= 0) return true;
        }
        return false;
    }

private:
    bool readable_before(std::chrono::steady_clock::time_point end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Also keeps a negative timeout from poll(), which would wait without limit.
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Reset so that the destructor does not close the same descriptor again.
        fd_ = -1;
    }
    int fd_ = -1;
};

inline std::string request_text(const std::string& verb, const std::string& path, const trelvik::Json* body,
                                const std::string& bearer, bool keep_alive = false) {
    std::string text = verb + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!keep_alive) text += "Connection: close\r\n";
    if (!bearer.empty()) text += "Authorization: Bearer " + bearer + "\r\n";
    std::string payload = body ? body->dump() : std::string();
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n\r\n";
    return text + payload;
}

}  // namespace trelvik::testing
