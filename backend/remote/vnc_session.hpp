#pragma once
// A VNC desktop through libvncclient, direct or through an SSH gateway (a direct-tcpip
// channel carried to libvncclient over a socket pair). A thread of its own connects,
// then reads the server's updates into the desktop picture and sends the queued key
// and pointer events in order; polls take the picture and add events. libvncclient reads
// the server through a VncRelay, which lets only checked RFB reach it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/remote/cancel.hpp"
#include "backend/remote/ssh_connection.hpp"
#include "lib/secure/secure_memory.hpp"

struct _rfbClient;

namespace trelvik::backend::remote {

class VncRelay;

struct VncEvent {
    enum class Type { Key, Pointer } type = Type::Key;
    std::uint32_t code = 0;  // X11 keysym
    bool down = false;
    int x = 0;
    int y = 0;
    std::uint8_t buttons = 0;  // 1 left, 2 middle, 4 right, 8 wheel up, 16 wheel down
};

struct VncTarget {
    std::string host;  // as the gateway sees it when tunnelled
    int port = 5900;
    secure::SecureBytes password;  // Latin-1 bytes; empty: none typed or stored
    std::optional<SshLogin> gateway;
};

class VncSession {
public:
    static constexpr std::size_t kMaxQueuedEvents = 4096;

    VncSession(std::string id, std::string server_id, std::chrono::milliseconds idle);
    ~VncSession();

    const std::string& id() const noexcept { return id_; }
    const std::string& server_id() const noexcept { return server_id_; }
    Cancel& cancel() noexcept { return cancel_; }

    // Session thread; see ShellSession::run.
    void run(const VncTarget& target, const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    struct Exchange {
        bool connected = false;
        std::string error;
        // The picture when it changed since the last poll: 8 hex digits a pixel.
        std::optional<std::string> frame;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // Worker: queues the events and takes the picture when it changed. `frame_prefix`
    // starts the frame text, so that a reply is built without copying the picture again.
    Exchange exchange(std::vector<VncEvent> events, std::string_view frame_prefix = {});

    // libvncclient callbacks.
    bool allocate_frame(_rfbClient* client);
    void publish_frame(_rfbClient* client);
    char* password_copy();

private:
    void serve(_rfbClient* client, int sock);
    void end(std::string error);
    // Why libvncclient gave up on a server message, in German.
    std::string message_failure() const;

    const std::string id_;
    const std::string server_id_;
    const std::chrono::milliseconds idle_;
    Cancel cancel_;
    const VncTarget* target_ = nullptr;
    const VncRelay* relay_ = nullptr;  // while run() runs
    bool password_asked_ = false;

    std::vector<std::uint8_t> drawing_;  // libvncclient draws here (session thread)
    // Why allocate_frame refused the size the server announced; empty: it did not.
    std::string frame_refusal_;  // session thread

    std::mutex mutex_;
    std::vector<std::uint8_t> picture_;  // the last complete picture, RGBX
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint64_t version_ = 0;
    std::uint64_t sent_version_ = 0;
    std::vector<VncEvent> events_;
    bool alive_ = false;
    std::string error_;
    std::chrono::steady_clock::time_point last_poll_;
};

}  // namespace trelvik::backend::remote
