// The backend's client of the team service against small HTTP servers of the test's
// own: one connection is kept open across calls, each verb carries its body and token,
// an unreachable service gives the one German text, and an answer that never ends is
// ended at the bound or by a lock.
#include "backend/team/team_client.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/loopback.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::backend::team {
namespace {

// Answers every request on a connection with {"n": <request number>} and keeps the
// connection open; counts the connections it accepted.
class KeepAliveServer {
public:
    KeepAliveServer() {
        const test::LoopbackListener listener = test::listen_on_loopback(8);
        listener_ = listener.fd;
        port_ = listener.port;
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
    const int port = test::free_port();
    ServiceReply reply = TeamClient("http://127.0.0.1:" + std::to_string(port)).call("GET", "/v1/x");
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.error(), kUnreachableText);
}

// A broken or hostile service: it reads one request and answers with a body that does
// not end, in chunks or under a length it never reaches, as fast as it can or a few
// bytes at a time. It gives up itself well past the client's bound (or after half a
// minute of trickling), so that a client without a bound fails the test instead of
// running out of memory.
class EndlessServer {
public:
    enum class Body { Chunked, HugeLength, Trickle };

    explicit EndlessServer(Body body) : body_(body) {
        const test::LoopbackListener listener = test::listen_on_loopback(1);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { run(); });
    }
    ~EndlessServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool sending() const { return sent_ > 0; }

private:
    void run() {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string head = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n";
        head +=
            body_ == Body::HugeLength ? "Content-Length: 1099511627776\r\n\r\n" : "Transfer-Encoding: chunked\r\n\r\n";
        bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        const std::string piece(body_ == Body::Trickle ? 16 : 65536, ' ');
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
        const std::string chunk = body_ == Body::HugeLength ? piece : size_line + piece + "\r\n";
        const std::string start = body_ == Body::HugeLength ? "{\"storeId\":\"" : "d\r\n{\"storeId\":\"\r\n";
        open = open && ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0;
        const std::uint64_t give_up = body_ == Body::Trickle ? 1500 * piece.size() : kMaxAnswerBytes + (64u << 20);
        while (open && sent_ < give_up) {
            ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            open = n > 0;
            if (open) sent_ += static_cast<std::uint64_t>(n);
            if (body_ == Body::Trickle) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // its pace
        }
        ::close(fd);
    }

    Body body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

// An answer that never ends is read up to what the service can send at most and no
// further: the call ends there with the German text, whether the body comes in chunks
// or under a length it never reaches.
TEST(TeamClient, AnAnswerWithoutEndIsEndedAtTheBound) {
    for (auto body : {EndlessServer::Body::Chunked, EndlessServer::Body::HugeLength}) {
        SCOPED_TRACE(static_cast<int>(body));
        EndlessServer server(body);
        Json request{{"name", "Team"}};
        ServiceReply reply = TeamClient(server.address()).call("POST", "/v1/stores", &request);
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.error(), kAnswerTooLargeText);
        EXPECT_TRUE(reply.body.is_null() || reply.body.empty());
    }
}

// A lock ends a call in flight, also while the service sends a few bytes at a time.
TEST(TeamClient, TheSessionsLockEndsACallInFlight) {
    EndlessServer server(EndlessServer::Body::Trickle);
    std::stop_source session;
    Json request{{"name", "Team"}};
    auto call = std::async(std::launch::async, [&] {
        return TeamClient(server.address(), session.get_token()).call("POST", "/v1/stores", &request);
    });
    const auto deadline = test::deadline_in(std::chrono::seconds(30));
    ASSERT_TRUE(test::wait_until(
        deadline, [&] { return server.sending(); }, std::chrono::milliseconds(5)));
    session.request_stop();
    ASSERT_EQ(call.wait_until(deadline), std::future_status::ready) << "the call went on after the lock";
    ServiceReply reply = call.get();
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.error(), kCallStoppedText);
}

}  // namespace
}  // namespace trelvik::backend::team
