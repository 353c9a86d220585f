/*
 * Launches the real sshd, X servers and VNC servers that the remote tests talk to, and tells by
 * polling when they are ready. Programs that keep running go through start_peer, and their output
 * files are read back as logs; short ones go through run_program, which blocks until they exit.
 * SshServer writes its key and configuration on construction and runs sshd only from start(),
 * while a VncDesktop constructor brings up X server, probe and VNC server itself. File names
 * inside the folder are fixed, so two peers of one class need separate folders.
 */
#include "tests/backend/remote/support/peers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/loopback.hpp"

namespace trelvik::testing {

namespace fs = std::filesystem;

test::Child start_peer(const std::vector<std::string>& argv, const fs::path& output,
                       const std::vector<std::pair<std::string, std::string>>& env) {
    test::Child peer({.argv = argv,
                      .env = env,
                      .in = test::Stream::null,
                      .out_file = output,
                      .err_file = output,
                      .own_group = true,
                      .stop_signal = SIGTERM});
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the
    // caller gets the Child even after a failed start.
    EXPECT_TRUE(peer.started()) << peer.error();
    return peer;
}

std::string run_program(const std::vector<std::string>& argv) {
    const test::ProcessResult result = test::run_process(argv);
    EXPECT_EQ(result.exit_code, 0) << argv[0] << " failed: " << result.err;
    return result.out;
}

bool wait_for_port(int port, std::chrono::milliseconds timeout) {
    // Each try opens a fresh socket, because one whose connect failed cannot portably be reused. A
    // successful try is a real connection that the peer sees open and close.
    return test::wait_until(test::deadline_in(timeout), [port] {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    });
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
    // Signal 0 delivers nothing and only checks that the pid exists. EPERM would mean a live
    // process of another user, so only ESRCH counts as gone; a zombie still exists until its
    // parent reaps it.
    return test::wait_until(test::deadline_in(timeout), [pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that is missing or empty yields an empty string, so logs can be polled before the
    // peer has written to them.
    s << in.rdbuf();
    return s.str();
}

std::string current_user() {
    passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
}

// The port is picked once and written into the configuration, so a restarted sshd comes back at
// the same address. StrictModes is off because sshd would otherwise judge the owners and modes of
// the folders above authorized_keys.
SshServer::SshServer(const fs::path& folder) : folder_(folder), port_(test::free_port()) {
    new_host_key();
    std::ofstream(folder_ / "authorized_keys").close();
    std::ofstream config(folder_ / "sshd_config");
    config << "Port " << port_ << "\n"
           << "ListenAddress 127.0.0.1\n"
           << "HostKey " << (folder_ / "host_key").string() << "\n"
           << "PidFile " << (folder_ / "sshd.pid").string() << "\n"
           << "AuthorizedKeysFile " << (folder_ / "authorized_keys").string() << "\n"
           << "PubkeyAuthentication yes\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
           << "PermitRootLogin prohibit-password\nUsePAM no\nStrictModes no\nAllowTcpForwarding yes\n"
           << "PermitTTY yes\nLogLevel VERBOSE\nPrintMotd no\nPrintLastLog no\n"
           // A plain sh, not the test user's login shell: its profile may be slow or chatty.
           << "ForceCommand exec /bin/sh -c \"${SSH_ORIGINAL_COMMAND:-exec /bin/sh -i}\"\n";
}

void SshServer::authorize(const std::string& line) {
    // Appends, so keys added earlier stay valid. sshd reads the file at each login, so this also
    // works while it runs.
    std::ofstream(folder_ / "authorized_keys", std::ios::app) << line << "\n";
}

void SshServer::new_host_key() {
    // ssh-keygen asks before it overwrites a key, so the old pair goes first. Removing a missing
    // file is no error, which the first call from the constructor relies on.
    fs::remove(folder_ / "host_key");
    fs::remove(folder_ / "host_key.pub");
    run_program(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", (folder_ / "host_key").string()});
}

std::string SshServer::host_fingerprint() const {
    std::string out =
        run_program({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", (folder_ / "host_key.pub").string()});
    std::istringstream words(out);
    std::string bits, fingerprint;
    // The fingerprint is the second word: "256 SHA256:abc host (ED25519)" puts 256 in bits and
    // SHA256:abc in fingerprint.
    words >> bits >> fingerprint;
    return fingerprint;
}

void SshServer::start() {
    // sshd run as root needs its privilege separation folder.
    if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
    // Ready once it says so in its log: a probe connection would show in the log as a
    // client's, which the tests look for.
    auto listening = [this] {
        const std::string text = log();
        std::size_t count = 0;
        for (auto at = text.find("Server listening on"); at != std::string::npos;
             at = text.find("Server listening on", at + 1))
            ++count;
        return count;
    };
    // Counted before the launch, so that lines of an earlier run do not pass for the new one: with
    // one such line in the log, the wait below ends at a count of two.
    const std::size_t before = listening();
    // -D keeps sshd in the foreground, so the Child is the daemon itself, and -e sends its log to
    // stderr and thus into sshd.log.
    sshd_ = start_peer({"/usr/sbin/sshd", "-D", "-e", "-f", (folder_ / "sshd_config").string()}, folder_ / "sshd.log");
    ASSERT_TRUE(test::wait_until(test::deadline_in(std::chrono::seconds(30)), [&] { return listening() > before; }))
        << log();
}

void SshServer::stop() { sshd_.stop(); }

VncDesktop::VncDesktop(const fs::path& folder, const std::string& password, VncServer server)
    : folder_(folder), port_(test::free_port()) {
    // The probe takes its colour as a decimal number: 0x12AB34 is passed as 1223476.
    start(password, kWidth, kHeight,
          {std::to_string(kProbeX), std::to_string(kProbeY), std::to_string(kProbeSize), std::to_string(kProbeRgb)},
          server);
}

VncDesktop::VncDesktop(const fs::path& folder, const std::string& password, int width, int height)
    : folder_(folder), port_(test::free_port()) {
    // One side length serves for both directions, so the larger one is needed to cover the
    // desktop: 1920 x 1080 gives 1920.
    start(password, width, height,
          {"0", "0", std::to_string(std::max(width, height)), std::to_string(kProbeRgb), "animate"});
}

void VncDesktop::start(const std::string& password, int width, int height, const std::vector<std::string>& probe_args,
                       VncServer server) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Gives displays 300 to 899. A socket or a lock file marks a number as taken, and another
        // is drawn.
        display_ = 300 + static_cast<int>(random() % 600);
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(display_)) &&
            !fs::exists("/tmp/.X" + std::to_string(display_) + "-lock"))
            break;
    }
    const std::string display = ":" + std::to_string(display_);
    const std::string passfile = (folder_ / "vncpass").string();
    // Both servers read the classic password file that x11vnc writes.
    run_program({"/usr/bin/x11vnc", "-storepasswd", password, passfile});
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height);
    // Xvnc is X server and VNC server in one, so vnc_ stays unused here. Either kind of server
    // logs to vnc.log, which the port check at the end prints on failure.
    if (server == VncServer::xvnc) {
        x_server_ = start_peer({"/usr/bin/Xvnc", display, "-geometry", geometry, "-depth", "24", "-rfbport",
                                std::to_string(port_), "-localhost", "-PasswordFile", passfile, "-nolisten", "tcp"},
                               folder_ / "vnc.log");
    } else {
        // Xvfb wants the depth within the geometry, as in 640x480x24. Without -noreset it would
        // reset whenever its last client leaves.
        x_server_ =
            start_peer({"/usr/bin/Xvfb", display, "-screen", "0", geometry + "x24", "-nolisten", "tcp", "-noreset"},
                       folder_ / "xvfb.log");
    }
    // The probe can connect only once the display's socket exists.
    test::wait_until(test::deadline_in(std::chrono::seconds(10)),
                     [&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(display_)); });

    const std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", display}};
    std::vector<std::string> probe = {std::string(TRELVIK_BUILD_DIR) + "/tests/x-event-probe"};
    probe.insert(probe.end(), probe_args.begin(), probe_args.end());
    probe_ = start_peer(probe, folder_ / "probe.log", env);
    wait_for_events("ready", std::chrono::seconds(10));
    // x11vnc normally ends when its first client leaves; -forever lets a test connect repeatedly.
    if (server == VncServer::x11vnc)
        vnc_ = start_peer({"/usr/bin/x11vnc", "-display", display, "-rfbport", std::to_string(port_), "-localhost",
                           "-rfbauth", passfile, "-forever", "-shared", "-nopw", "-quiet", "-noxdamage", "-noxrecord",
                           "-nocursor", "-wait", "5", "-defer", "5"},
                          folder_ / "vnc.log");
    EXPECT_TRUE(wait_for_port(port_, std::chrono::seconds(15))) << read_file(folder_ / "vnc.log");
}

bool VncDesktop::wait_for_events(const std::string& part, std::chrono::milliseconds timeout) const {
    // Searches the whole log from its start, so an earlier event satisfies the wait at once, and
    // "motion 4" also matches "motion 40 30".
    return test::wait_until(test::deadline_in(timeout), [&] { return events().find(part) != std::string::npos; });
}

}  // namespace trelvik::testing
