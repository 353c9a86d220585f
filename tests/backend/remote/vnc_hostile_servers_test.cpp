// VNC sessions of the real backend against servers that send what no VNC server should:
// a desktop too large to show (at the start or as a resize), a clipboard of 4 GiB, a
// rectangle outside the desktop, compressed data that unpacks far beyond its rectangle.
// Also what libvncclient would decode although the backend never asked for it: an
// UltraZip rectangle whose buffer size overflows, cursor shapes (whose memory it loses),
// a Tight JPEG rectangle, a compressed length of 2 GiB. Each is refused with a German
// text that says what happened, the backend lives on, and nothing of the announced size
// is allocated (the backend's peak memory stays small).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "tests/backend/remote/support/peers.hpp"
#include "tests/backend/remote/support/remote_steps.hpp"
#include "tests/support/loopback.hpp"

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
        const test::LoopbackListener listener = test::listen_on_loopback(4);
        EXPECT_GE(listener.fd, 0);
        fd_ = listener.fd;
        port_ = listener.port;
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

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// A line of /proc/PID/status in KiB ("VmHWM": the peak resident size, "VmRSS": now).
long status_kib(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    return -1;
}
long peak_kib(pid_t pid) { return status_kib(pid, "VmHWM"); }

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
        // The backend lives on and answers.
        EXPECT_TRUE(backend->result("status").is_object());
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
        json r;
        if (test::wait_until(test::deadline_in(std::chrono::seconds(20)), [&] {
                r = backend->result("vnc-io", {{"inputEvents", json::array()}, {"sessionId", session}});
                EXPECT_FALSE(r.contains("frame")) << r.dump().substr(0, 200);
                return r["connected"] != true;
            }))
            return r["error"];
        ADD_FAILURE() << "the session did not end";
        return "";
    }

    // Opens a session with the fake and returns the text it ended with.
    std::string session_error(const ScriptedVncServer& fake) {
        use(fake);
        json opened = backend->result("vnc-open", {{"id", server}, {"password", ""}});
        return error_at_end(opened["sessionId"]);
    }

    TempDir data;
    std::unique_ptr<BackendProcess> backend;
    std::string server;
};

const std::string kMalformed = "Die VNC-Verbindung wurde getrennt: Der Server hat fehlerhafte Daten gesendet";
const std::string kUnrequested = kMalformed + " (in einer Kodierung, die nicht angefordert wurde).";
const std::string kTooLong =
    kMalformed + " (komprimierte Bilddaten, die sich nicht in ihren Bildbereich entpacken lassen).";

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

TEST_F(HostileVncServers, WhatTheBackendDidNotAskForNeverReachesADecoder) {
    // An XCursor shape of 256 x 256: two colours, then bitmap and mask.
    const std::string x_cursor = update(0, 0, 256, 256, -240, std::string(6 + 2 * 32 * 256, '\x55'));
    struct Case {
        const char* what;
        std::string message;
        std::string expected;
    } cases[] = {
        // libvncclient sizes its UltraZip buffer with an int that overflows here and
        // writes through a null pointer.
        {"an UltraZip rectangle",
         from_hex("00000001001d0002c6b10030ffff000900000046530003001f00207fffffff0001e3c11ea3df694feaf2db97948da06e1b94"
                  "1b56e022df087d3aa2614c24f5af92c7e55e8d7111f63faf32c85eb511665db7b439087b82110000"),
         kUnrequested},
        {"an Ultra rectangle of 2 GiB", update(0, 0, 64, 48, 9, u32(0x7FFFFFFF) + std::string(64, '\0')), kUnrequested},
        {"an XCursor shape", x_cursor, kUnrequested},
        {"a RichCursor shape", update(0, 0, 16, 16, -239, std::string(16 * 16 * 4 + 2 * 16, '\x7F')), kUnrequested},
        {"a pointer position", update(3, 4, 0, 0, -232, ""), kUnrequested},
        // Tight, control 0x90: a JPEG picture of 20 bytes.
        {"a Tight JPEG rectangle", update(0, 0, 64, 48, 7, std::string("\x90\x14", 2) + std::string(20, '\xFF')),
         kUnrequested},
        {"a zlib length of 2 GiB", update(0, 0, 64, 48, 6, u32(0x7FFFFFFF)), kTooLong},
        {"a ZRLE length of 4 GiB", update(0, 0, 64, 48, 16, u32(0xFFFFFFFF)), kTooLong},
        // Tight, basic compression with the copy filter: a compact length of 4 MiB - 1.
        {"a Tight length beyond its rectangle", update(0, 0, 8, 8, 7, std::string("\x00\xFF\xFF\xFF", 4)), kTooLong},
        {"a Hextile subrectangle outside its tile", update(0, 0, 16, 16, 5, std::string("\x08\x01\xF0\x10", 4)),
         kMalformed + "."},
        {"a Tight palette of one colour", update(0, 0, 8, 8, 7, std::string("\x40\x01\x00", 3)), kMalformed + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedVncServer fake(64, 48, c.message);
        EXPECT_EQ(session_error(fake), c.expected);
    }
    // Nothing the checks let through is lost on the way: a colour map (which means
    // nothing to a true-colour client) is left out, and the picture after it arrives.
    std::string picture;
    for (int i = 0; i < 64 * 48; ++i) picture += std::string("\xFF\x00\x00\x00", 4);
    ScriptedVncServer fine(
        64, 48, std::string("\x01\0\0\0\0\x02", 6) + std::string(12, '\x33') + update(0, 0, 64, 48, 0, picture));
    use(fine);
    json opened = backend->result("vnc-open", {{"id", server}, {"password", ""}});
    json reply;
    test::wait_until(test::deadline_in(std::chrono::seconds(20)), [&] {
        reply = backend->result("vnc-io", {{"inputEvents", json::array()}, {"sessionId", opened["sessionId"]}});
        return reply.contains("frame") || reply["connected"] != true;
    });
    ASSERT_TRUE(reply.contains("frame")) << reply.dump();
    EXPECT_EQ(reply["frame"].get<std::string>().substr(0, 16), "FF0000FFFF0000FF");
    backend->result("remote-close", {{"kind", "vnc"}});
}

TEST_F(HostileVncServers, CursorFloodsLeaveTheBackendAsLargeAsItWas) {
    // Each session: 200 cursor shapes of 256 x 256 (libvncclient lost 64 KiB with each).
    std::string flood;
    for (int i = 0; i < 100; ++i) {
        flood += update(0, 0, 256, 256, -240, std::string(6 + 2 * 32 * 256, '\x55'));
        flood += update(0, 0, 256, 256, -239, std::string(256 * 256 * 4 + 32 * 256, '\x7F'));
    }
    auto one_session = [&] {
        ScriptedVncServer fake(64, 48, flood);
        EXPECT_EQ(session_error(fake), kUnrequested);
        backend->result("remote-close", {{"kind", "vnc"}});
    };
    one_session();  // the first session's threads and buffers are the backend's from then on
    const long before = status_kib(backend->pid(), "VmRSS");
    for (int i = 0; i < 10; ++i) one_session();
    const long after = status_kib(backend->pid(), "VmRSS");
    ASSERT_GT(before, 0);
    // 10 sessions of 200 lost shapes each would be 128 MiB; allocator slack is a few.
    EXPECT_LT(after - before, 8 * 1024) << before << " KiB before, " << after << " KiB after";
}

}  // namespace
}  // namespace trelvik::testing
