#pragma once
// Real peers for the remote session tests, each in a temporary folder of its own:
// OpenSSH's sshd on 127.0.0.1 and a password-protected VNC desktop (x11vnc on an Xvfb
// display) with a small X client that paints its window and records the key and
// pointer events it receives.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace trelvik::testing {

// A peer in a process group of its own with its output in a file; asked to end
// (SIGTERM, then killed after five seconds) when dropped.
test::Child start_peer(const std::vector<std::string>& argv, const std::filesystem::path& output,
                       const std::vector<std::pair<std::string, std::string>>& env = {});

// Runs a program to its end; returns its standard output (fails the test on a bad exit).
std::string run_program(const std::vector<std::string>& argv);

// Waits until something accepts connections on 127.0.0.1:port.
bool wait_for_port(int port, std::chrono::milliseconds timeout);
// Waits until the process is gone.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout);
std::string read_file(const std::filesystem::path& path);
std::string current_user();

class SshServer {
public:
    // `authorized_key`: the line of the key that may log in.
    explicit SshServer(const std::filesystem::path& folder);
    void authorize(const std::string& public_key_line);
    // Starts sshd (again) with the current host key.
    void start();
    void stop();
    // A new host key; takes effect at the next start.
    void new_host_key();
    // As `ssh-keygen -lf` prints it: "SHA256:…".
    std::string host_fingerprint() const;
    int port() const { return port_; }
    std::string log() const { return read_file(folder_ / "sshd.log"); }

private:
    std::filesystem::path folder_;
    int port_;
    test::Child sshd_;
};

// Which VNC server serves the desktop: x11vnc on an Xvfb display, or TigerVNC's Xvnc,
// an X server that is its own VNC server.
enum class VncServer { x11vnc, xvnc };

class VncDesktop {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    // The probe window's place and colour on the desktop.
    static constexpr int kProbeX = 40, kProbeY = 30, kProbeSize = 200;
    static constexpr unsigned kProbeRgb = 0x12AB34;

    VncDesktop(const std::filesystem::path& folder, const std::string& password, VncServer server = VncServer::x11vnc);
    // A desktop of another size whose probe window covers it and changes its colour all
    // the time (for measuring).
    VncDesktop(const std::filesystem::path& folder, const std::string& password, int width, int height);
    int port() const { return port_; }
    // The probe's lines so far: "key <keysym> down|up", "button <n> down|up <x> <y>",
    // "motion <x> <y>", coordinates relative to the desktop.
    std::string events() const { return read_file(folder_ / "probe.log"); }
    bool wait_for_events(const std::string& part, std::chrono::milliseconds timeout) const;

private:
    std::filesystem::path folder_;
    void start(const std::string& password, int width, int height, const std::vector<std::string>& probe_args,
               VncServer server = VncServer::x11vnc);
    int display_;
    int port_;
    test::Child x_server_;  // Xvfb, or Xvnc serving VNC itself
    test::Child vnc_;
    test::Child probe_;
};

}  // namespace trelvik::testing
