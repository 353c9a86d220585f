// The backend's client of the team service against a small HTTP server of the test's
// own: one connection is kept open across calls, each verb carries its body and token,
// and an unreachable service gives the one German text.
#include "backend/team/team_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvik::backend::team {
namespace {

// Answers every request on a connection with {"n": <request number>} and keeps the
// connection open; counts the connections it accepted.
class KeepAliveServer {
public:
    KeepAliveServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t size = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
        ::listen(listener_, 8);
        thread_ = std::thread([this] { run(); });
    }
    ~KeepAliveServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int accepted() const { return accepted_; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_;
    }

private:
    void run() {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            ++accepted_;
            std::thread([this, fd] { serve(fd); }).detach();
        }
    }
    void serve(int fd) {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            auto head_end = buffer.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::size_t length = 0;
                if (auto at = buffer.find("Content-Length: "); at != std::string::npos && at < head_end)
                    length = std::stoul(buffer.substr(at + 16));
                if (buffer.size() >= head_end + 4 + length) {
                    std::string request = buffer.substr(0, head_end + 4 + length);
                    buffer.erase(0, request.size());
                    std::size_t n;
                    {
                        std::lock_guard<std::mutex> guard(mutex_);
                        requests_.push_back(request);
                        n = requests_.size();
                    }
                    std::string body = "{\"n\":" + std::to_string(n) + "}";
                    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body;
                    if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
                    continue;
                }
            }
            ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

TEST(TeamClient, CallsToOneServiceShareOneKeptOpenConnection) {
    KeepAliveServer server;
    Json body{{"baseRevision", 3}, {"document", "QUJD"}};
    int n = 0;
    for (const char* verb : {"GET", "POST", "PUT", "DELETE", "GET"}) {
        // A client per call, as the backend makes them: the connection outlives it.
        ServiceReply reply =
            TeamClient(server.address())
                .call(verb, "/v1/stores/abc", std::string(verb) == "GET" ? nullptr : &body, "token-123");
        ASSERT_EQ(reply.status, 200) << verb;
        EXPECT_EQ(reply.body["n"], ++n) << verb;
    }
    EXPECT_EQ(server.accepted(), 1);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].rfind("GET /v1/stores/abc HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("POST /v1/stores/abc HTTP/1.1\r\n", 0), 0u) << requests[1];
    EXPECT_EQ(requests[2].rfind("PUT /v1/stores/abc HTTP/1.1\r\n", 0), 0u) << requests[2];
    EXPECT_EQ(requests[3].rfind("DELETE /v1/stores/abc HTTP/1.1\r\n", 0), 0u) << requests[3];
    for (const auto& r : requests) EXPECT_NE(r.find("Authorization: Bearer token-123\r\n"), std::string::npos) << r;
    for (int i : {1, 2, 3}) {
        EXPECT_NE(requests[i].find("Content-Type: application/json\r\n"), std::string::npos);
        EXPECT_NE(requests[i].find("\r\n\r\n" + body.dump()), std::string::npos) << requests[i];
    }
}

TEST(TeamClient, AnUnreachableServiceGivesTheGermanText) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);  // a port nobody listens on
    ServiceReply reply = TeamClient("http://127.0.0.1:" + std::to_string(ntohs(at.sin_port))).call("GET", "/v1/x");
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.error(), kUnreachableText);
}

}  // namespace
}  // namespace trelvik::backend::team
