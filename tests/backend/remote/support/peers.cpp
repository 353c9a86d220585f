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

namespace trelvik::testing {

namespace fs = std::filesystem;

Child::Child(const std::vector<std::string>& argv, const fs::path& output,
             const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        ::setpgid(0, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

Child::~Child() { stop(); }

void Child::stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

bool Child::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

std::string run_program(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
    return text;
}

int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool wait_for_port(int port, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string current_user() {
    passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
}

SshServer::SshServer(const fs::path& folder) : folder_(folder), port_(free_port()) {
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
    std::ofstream(folder_ / "authorized_keys", std::ios::app) << line << "\n";
}

void SshServer::new_host_key() {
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
    words >> bits >> fingerprint;
    return fingerprint;
}

void SshServer::start() {
    // sshd run as root needs its privilege separation folder.
    if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
    sshd_ = Child({"/usr/sbin/sshd", "-D", "-e", "-f", (folder_ / "sshd_config").string()}, folder_ / "sshd.log");
    ASSERT_TRUE(wait_for_port(port_, std::chrono::seconds(10))) << log();
}

void SshServer::stop() { sshd_.stop(); }

VncDesktop::VncDesktop(const fs::path& folder, const std::string& password, VncServer server)
    : folder_(folder), port_(free_port()) {
    start(password, kWidth, kHeight,
          {std::to_string(kProbeX), std::to_string(kProbeY), std::to_string(kProbeSize), std::to_string(kProbeRgb)},
          server);
}

VncDesktop::VncDesktop(const fs::path& folder, const std::string& password, int width, int height)
    : folder_(folder), port_(free_port()) {
    start(password, width, height,
          {"0", "0", std::to_string(std::max(width, height)), std::to_string(kProbeRgb), "animate"});
}

void VncDesktop::start(const std::string& password, int width, int height, const std::vector<std::string>& probe_args,
                       VncServer server) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20; ++attempt) {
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
    if (server == VncServer::xvnc) {
        x_server_ = Child({"/usr/bin/Xvnc", display, "-geometry", geometry, "-depth", "24", "-rfbport",
                           std::to_string(port_), "-localhost", "-PasswordFile", passfile, "-nolisten", "tcp"},
                          folder_ / "vnc.log");
    } else {
        x_server_ = Child({"/usr/bin/Xvfb", display, "-screen", "0", geometry + "x24", "-nolisten", "tcp"},
                          folder_ / "xvfb.log");
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(display_)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", display}};
    std::vector<std::string> probe = {std::string(TRELVIK_BUILD_DIR) + "/tests/x-event-probe"};
    probe.insert(probe.end(), probe_args.begin(), probe_args.end());
    probe_ = Child(probe, folder_ / "probe.log", env);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events().find("ready") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (server == VncServer::x11vnc)
        vnc_ = Child({"/usr/bin/x11vnc", "-display", display, "-rfbport", std::to_string(port_), "-localhost",
                      "-rfbauth", passfile, "-forever", "-shared", "-nopw", "-quiet", "-noxdamage", "-noxrecord",
                      "-nocursor", "-wait", "5", "-defer", "5"},
                     folder_ / "vnc.log");
    EXPECT_TRUE(wait_for_port(port_, std::chrono::seconds(15))) << read_file(folder_ / "vnc.log");
}

bool VncDesktop::wait_for_events(const std::string& part, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (events().find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace trelvik::testing
