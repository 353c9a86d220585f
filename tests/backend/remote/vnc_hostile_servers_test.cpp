// VNC sessions of the real backend against servers that send what no VNC server should:
// a desktop too large to show (at the start or as a resize), a clipboard of 4 GiB, a
// rectangle outside the desktop, compressed data that unpacks far beyond its rectangle.
// Each is refused with a German text that says what happened, and nothing of the
// announced size is allocated (the backend's peak memory stays small).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "tests/backend/remote/support/peers.hpp"
#include "tests/backend/remote/support/remote_steps.hpp"

namespace trelvik::testing {
namespace {

std::string u16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string u32(std::uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }

// A framebuffer update with one rectangle header; `body` follows it.
std::string update(unsigned x, unsigned y, unsigned w, unsigned h, std::int32_t encoding, const std::string& body) {
    return std::string("\0\0", 2) + u16(1) + u16(x) + u16(y) + u16(w) + u16(h) +
           u32(static_cast<std::uint32_t>(encoding)) + body;
}

// A VNC server that speaks just enough of RFB 3.8 (its version, the security type
// "none", the ServerInit with the given size) and then sends `after_init`. It keeps the
// connection open until the client ends it, so an end is always the client's.
class ScriptedVncServer {
public:
    ScriptedVncServer(unsigned width, unsigned height, std::string after_init)
        : width_(width), height_(height), after_init_(std::move(after_init)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedVncServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    bool read_exactly(int c, std::size_t n) {
        std::string buffer(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::read(c, buffer.data() + got, n - got);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    static bool write_all(int c, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            ssize_t w = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += static_cast<std::size_t>(w);
        }
        return true;
    }

    void serve() {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            // 32 bits a pixel, depth 24, little-endian, true colour, 8 bits each of red,
            // green and blue at 16, 8 and 0.
            const std::string pixel_format = std::string("\x20\x18\x00\x01", 4) + u16(255) + u16(255) + u16(255) +
                                             std::string("\x10\x08\x00\0\0\0", 6);
            if (write_all(c, "RFB 003.008\n") && read_exactly(c, 12) && write_all(c, std::string("\x01\x01", 2)) &&
                read_exactly(c, 1) && write_all(c, u32(0)) && read_exactly(c, 1) &&
                write_all(c, u16(width_) + u16(height_) + pixel_format + u32(4) + "fake") &&
                write_all(c, after_init_)) {
                char sink[4096];
                for (;;) {
                    pollfd p{c, POLLIN, 0};
                    if (stop_) break;
                    if (::poll(&p, 1, 100) > 0 && ::read(c, sink, sizeof sink) <= 0) break;
                }
            }
            ::close(c);
        }
    }

    unsigned width_, height_;
    std::string after_init_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The process's peak resident memory in KiB.
long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

class HostileVncServers : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<BackendProcess>(BackendOptions{
            data.path(), {{"TRELVIK_REMOTE_TIMEOUT_MS", "5000"}}, RLIM_INFINITY, data.path() / "stderr.log"});
        create_store(*backend);
        server =
            backend
                ->result("save-server",
                         stamped(*backend,
                                 {{"server",
                                   {{"name", "feindlich"}, {"host", "127.0.0.1"}, {"port", 22}, {"protocol", "SSH"}}}}))
                .get<std::string>();
    }
    void TearDown() override {
        // The picture of a 16384 x 16384 desktop alone would be 1 GiB; the backend
        // itself needs less than 20 MiB.
        const long peak = peak_kib(backend->pid());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 48 * 1024);
        EXPECT_EQ(read_file(data.path() / "stderr.log"), "");
    }

    void use(const ScriptedVncServer& fake) {
        backend->result("save-vnc-profile", stamped(*backend, {{"id", server},
                                                               {"profile",
                                                                {{"transport", "direct"},
                                                                 {"host", "127.0.0.1"},
                                                                 {"port", fake.port()},
                                                                 {"gatewayId", ""},
                                                                 {"credentialId", ""}}}}));
    }

    // Polls the open session until it ends; returns its error text.
    std::string error_at_end(const std::string& session) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            json r = backend->result("vnc-io", {{"inputEvents", json::array()}, {"sessionId", session}});
            EXPECT_FALSE(r.contains("frame")) << r.dump().substr(0, 200);
            if (r["connected"] != true) return r["error"];
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the session did not end";
        return "";
    }

    TempDir data;
    std::unique_ptr<BackendProcess> backend;
    std::string server;
};

TEST_F(HostileVncServers, ADesktopLargerThanAFrameIsRefusedAtTheStart) {
    struct Case {
        unsigned width, height;
        const char* expected;
    } cases[] = {
        {16384, 16384, "mit 16384 × 16384 Pixeln größer als die darstellbaren 4.000.000 Pixel."},
        {65535, 65535, "mit 65535 × 65535 Pixeln größer als die darstellbaren 4.000.000 Pixel."},
        {2001, 2000, "mit 2001 × 2000 Pixeln größer als die darstellbaren 4.000.000 Pixel."},
        {0, 480, "leeren Desktop (0 × 480 Pixel)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScriptedVncServer fake(c.width, c.height, "");
        use(fake);
        std::string error = backend->error("vnc-open", {{"id", server}, {"password", ""}});
        EXPECT_TRUE(
            has(error, "Die VNC-Verbindung zu 127.0.0.1:" + std::to_string(fake.port()) + " wurde nicht aufgebaut. "))
            << error;
        EXPECT_TRUE(has(error, c.expected)) << error;
    }
}

TEST_F(HostileVncServers, WhatTheServerSendsLaterEndsTheSessionWithWhatHappened) {
    // 1 MiB of zeros compressed: far more than the 64 x 48 x 4 bytes of its rectangle.
    std::string zeros(1 << 20, '\0');
    std::string bomb(compressBound(zeros.size()), '\0');
    uLongf bomb_size = bomb.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(bomb.data()), &bomb_size, reinterpret_cast<const Bytef*>(zeros.data()),
                       zeros.size()),
              Z_OK);
    bomb.resize(bomb_size);

    struct Case {
        const char* what;
        std::string message;
        const char* expected;
    } cases[] = {
        {"a resize beyond a frame", update(0, 0, 16384, 16384, -223, ""),
         "Die VNC-Verbindung wurde getrennt. Der entfernte Desktop ist mit 16384 × 16384 Pixeln größer als die "
         "darstellbaren 4.000.000 Pixel."},
        {"a clipboard of 4 GiB", std::string("\x03\0\0\0", 4) + u32(0xFFFFFFFF),
         "Die VNC-Verbindung wurde getrennt: Der Server hat eine zu große Zwischenablage gesendet (über 1 MB)."},
        {"a rectangle outside the desktop", update(60, 40, 16, 16, 0, std::string(16 * 16 * 4, '\x7F')),
         "Die VNC-Verbindung wurde getrennt: Der Server hat fehlerhafte Daten gesendet (ein Bildbereich liegt "
         "außerhalb des Desktops)."},
        {"a zlib bomb", update(0, 0, 64, 48, 6, u32(static_cast<std::uint32_t>(bomb.size())) + bomb),
         "Die VNC-Verbindung wurde getrennt: Der Server hat fehlerhafte Daten gesendet (komprimierte Bilddaten, die "
         "sich nicht in ihren Bildbereich entpacken lassen)."},
        // libvncclient reads 256 bytes after a message type it does not know.
        {"an unknown message", std::string("\xEE", 1) + std::string(256, '\0'),
         "Die VNC-Verbindung wurde getrennt: Der Server hat fehlerhafte Daten gesendet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedVncServer fake(64, 48, c.message);
        use(fake);
        json opened = backend->result("vnc-open", {{"id", server}, {"password", ""}});
        EXPECT_EQ(error_at_end(opened["sessionId"]), c.expected);
    }
}

}  // namespace
}  // namespace trelvik::testing
