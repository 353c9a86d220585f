#pragma once
// Stands between a VNC server's connection and libvncclient: a thread of its own carries
// the bytes both ways over a socket pair, and what the server sends reaches libvncclient
// only once rfb::ServerStream has found it good. On the first fault it stops, shuts
// both connections and keeps the fault, so that libvncclient's failed read is explained.
#include <atomic>
#include <thread>

#include "backend/remote/rfb/server_stream.hpp"

namespace trelvik::backend::remote {

class VncRelay {
public:
    // `server`: the connected socket (not owned; the caller shuts and closes it after stop()).
    explicit VncRelay(int server);
    ~VncRelay();
    VncRelay(const VncRelay&) = delete;
    VncRelay& operator=(const VncRelay&) = delete;

    // libvncclient's end of the pair (owned here; hand libvncclient a duplicate).
    int client_end() const noexcept { return client_end_; }
    // The server's first fault; none while all was good or the relay still runs.
    rfb::Fault fault() const noexcept { return fault_.load(); }
    // The server refused the password (or whatever its security type asked for).
    bool refused() const noexcept { return refused_.load(); }
    // Ends the relay and waits for its thread.
    void stop();

private:
    void run();

    int server_;
    int client_end_ = -1;
    int relay_end_ = -1;
    std::atomic<rfb::Fault> fault_{rfb::Fault::none};
    std::atomic<bool> refused_{false};
    std::thread thread_;
};

}  // namespace trelvik::backend::remote
