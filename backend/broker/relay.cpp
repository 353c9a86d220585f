#include "backend/broker/relay.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "backend/broker/mcp_session.hpp"
#include "backend/protocol/line_reader.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

namespace {

constexpr std::string_view kUnreachableText =
    "Trelvik Pro ist nicht geöffnet oder nicht entsperrt; der MCP-Broker ist nicht erreichbar. Die App muss "
    "geöffnet und entsperrt bleiben.";
constexpr std::string_view kBadTokenText =
    "TRELVIK_MCP_TOKEN fehlt oder ist ungültig. Bitte den MCP-Eintrag aus Trelvik Pro unverändert übernehmen.";
constexpr std::string_view kDisconnectedText =
    "Die Verbindung zu Trelvik Pro wurde beendet (App gesperrt oder geschlossen). Bitte eine neue Freigabe erteilen.";

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = fd == STDOUT_FILENO ? ::write(fd, bytes.data(), bytes.size())
                                        : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Connects and presents the token; the connected socket, or -1 with the reason.
int open_session(const std::string& path, std::string_view token, std::string& problem) {
    // A token with a quote or backslash would break the line; ours are hex.
    if (token.empty() || token.find_first_of("\"\\\n") != std::string_view::npos) {
        problem = std::string(kBadTokenText);
        return -1;
    }
    problem = std::string(kUnreachableText);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ucred cred{};
    socklen_t size = sizeof cred;
    // The token goes only to a broker of our own user.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // {"token":"…"} built in wiped memory: the token appears nowhere else.
    secure::SecureString hello;
    hello.reserve(token.size() + 16);
    for (std::string_view part : {std::string_view("{\"token\":\""), token, std::string_view("\"}\n")})
        for (char c : part) hello.push_back(c);
    if (!write_all(fd, hello.view())) {
        ::close(fd);
        return -1;
    }
    // The answer, byte by byte: nothing after it may be swallowed.
    std::string answer;
    char c = 0;
    while (answer.size() < 4096) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        answer.push_back(c);
    }
    Json reply = Json::parse(answer, nullptr, false);
    if (!reply.is_object() || !is_true(reply, "ok")) {
        if (auto error = text_member(reply, "error")) problem = std::string(*error);
        ::close(fd);
        return -1;
    }
    timeval none{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    return fd;
}

// "--mcp" once and "--socket" once with an absolute path, nothing else: the path,
// or null for any other command line.
const char* socket_argument(int argc, char** argv) {
    static const option kOptions[] = {
        {"mcp", no_argument, nullptr, 'm'}, {"socket", required_argument, nullptr, 's'}, {nullptr, 0, nullptr, 0}};
    opterr = 0;  // the usage line says what is wrong, in German
    int mcp = 0;
    const char* path = nullptr;
    for (int c; (c = getopt_long(argc, argv, "+:", kOptions, nullptr)) != -1;) {
        if (c == 'm' && ++mcp == 1) continue;
        if (c != 's' || path != nullptr || optarg[0] != '/') return nullptr;
        path = optarg;
    }
    // An operand, or a "--" that ends the options (not one given as the path), is
    // not part of this command line.
    if (mcp != 1 || path == nullptr || optind != argc) return nullptr;
    if (argv[optind - 1] != path && std::string_view(argv[optind - 1]) == "--") return nullptr;
    return path;
}

}  // namespace

int run_mcp_relay(int argc, char** argv) {
    const char* socket_path = socket_argument(argc, argv);
    if (socket_path == nullptr) {
        std::fputs("Aufruf: Trelvik.Backend --mcp --socket PFAD (mit TRELVIK_MCP_TOKEN in der Umgebung)\n", stderr);
        return 2;
    }
    secure::SecureString token;
    if (const char* t = std::getenv("TRELVIK_MCP_TOKEN")) {
        token = secure::SecureString(t);
        secure::wipe(const_cast<char*>(t), std::strlen(t));
        ::unsetenv("TRELVIK_MCP_TOKEN");
    }

    std::string problem;
    int fd = open_session(socket_path, token.view(), problem);
    token = secure::SecureString();
    if (fd < 0) std::fprintf(stderr, "Trelvik.Backend --mcp: %s\n", problem.c_str());

    std::mutex out_mutex;
    auto to_stdout = [&](std::string_view bytes) {
        std::lock_guard<std::mutex> guard(out_mutex);
        write_all(STDOUT_FILENO, bytes);
    };
    std::atomic<bool> connected{fd >= 0};
    std::mutex problem_mutex;

    // Broker to client: whole bytes as they come.
    std::thread downstream;
    if (fd >= 0) {
        downstream = std::thread([&] {
            LineReader reader(fd, mcp::kMaxMessageBytes + 1);
            secure::SecureBytes line;
            for (;;) {
                auto status = reader.next(line);
                if (status != LineReader::Status::Line) break;
                line.push_back('\n');
                to_stdout(secure::as_text(line));
            }
            {
                std::lock_guard<std::mutex> guard(problem_mutex);
                problem = std::string(kDisconnectedText);
            }
            connected = false;
        });
    }

    // Client to broker, line by line, so that a request the broker can no longer take
    // is answered here.
    LineReader input(STDIN_FILENO, mcp::kMaxMessageBytes + 1);
    secure::SecureBytes line;
    for (;;) {
        auto status = input.next(line);
        if (status == LineReader::Status::End || status == LineReader::Status::Error) break;
        if (status == LineReader::Status::TooLong) {
            to_stdout(mcp::line_of(mcp::error_message(nullptr, mcp::kInvalidRequest, "Die Nachricht ist zu groß.")));
            continue;
        }
        if (connected) {
            line.push_back('\n');
            if (write_all(fd, secure::as_text(line))) continue;
            line.pop_back();
            connected = false;
        }
        std::string why;
        {
            std::lock_guard<std::mutex> guard(problem_mutex);
            why = problem;
        }
        if (auto reply = mcp::unreachable_reply(secure::as_text(line), why)) to_stdout(mcp::line_of(*reply));
    }
    if (fd >= 0) {
        // The broker answers what it still has, then ends the connection.
        ::shutdown(fd, SHUT_WR);
        downstream.join();
        ::close(fd);
    }
    return 0;
}

}  // namespace trelvik::backend
