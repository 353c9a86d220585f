#include "backend/backup/legacy_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend/json.hpp"
#include "lib/json/utf8.hpp"
#include "backend/service/method_registry.hpp"

extern char** environ;

namespace trelvik::backend::backup {

namespace {

// The helper's own limit on what it writes, and a little room to see it was kept.
constexpr std::size_t kMaxOutput = 25'000'000 + 1;
constexpr std::size_t kMaxErrorText = 4096;

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            throw MethodError("Die ältere Sicherung kann nicht gelesen werden (keine Pipe).");
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        fds_[0] = -1;
    }
    void close_write() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace

secure::SecureBytes read_legacy_backup(const std::filesystem::path& tool, const std::string& path,
                                       std::string_view password) {
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read_end(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end(), STDERR_FILENO);
    std::string program = tool.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw MethodError(
            "Das Hilfsprogramm für ältere Sicherungen (qelt-legacy-import) fehlt oder lässt sich nicht starten.");
    in.close_read();
    out.close_write();
    err.close_write();

    // The request carries the passphrase: it lives in JSON values and buffers that the
    // backend's heap wipes when they are released.
    JsonText request = dump(Json{{"password", to_text(password)}, {"path", to_text(path)}});
    std::size_t sent = 0;
    secure::SecureBytes output;
    std::string error_text;
    bool out_open = true, err_open = true, too_large = false;
    ::fcntl(in.write_end(), F_SETFL, O_NONBLOCK);
    while (out_open || err_open) {
        pollfd fds[3];
        nfds_t n = 0;
        int in_slot = -1, out_slot = -1, err_slot = -1;
        if (in.write_end() >= 0) {
            in_slot = static_cast<int>(n);
            fds[n++] = {in.write_end(), POLLOUT, 0};
        }
        if (out_open) {
            out_slot = static_cast<int>(n);
            fds[n++] = {out.read_end(), POLLIN, 0};
        }
        if (err_open) {
            err_slot = static_cast<int>(n);
            fds[n++] = {err.read_end(), POLLIN, 0};
        }
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in_slot >= 0 && fds[in_slot].revents != 0) {
            ssize_t w = ::write(in.write_end(), request.data() + sent, request.size() - sent);
            if (w > 0) sent += static_cast<std::size_t>(w);
            if (w < 0 && errno != EAGAIN && errno != EINTR) sent = request.size();
            if (sent == request.size()) in.close_write();
        }
        auto drain = [&](int slot, int fd, bool& open, auto&& take) {
            if (slot < 0 || fds[slot].revents == 0) return;
            std::uint8_t buf[65536];
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) return;
            if (r <= 0) {
                open = false;
                return;
            }
            take(buf, static_cast<std::size_t>(r));
            secure::wipe(buf, sizeof buf);
        };
        drain(out_slot, out.read_end(), out_open, [&](const std::uint8_t* p, std::size_t len) {
            if (output.size() + len > kMaxOutput) {
                too_large = true;
                return;
            }
            output.insert(output.end(), p, p + len);
        });
        drain(err_slot, err.read_end(), err_open, [&](const std::uint8_t* p, std::size_t len) {
            if (error_text.size() < kMaxErrorText) error_text.append(reinterpret_cast<const char*>(p), len);
        });
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (too_large) throw MethodError("Die ältere Sicherung ist zu groß.");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;

    // The helper's one line: its own German messages, or the system's reason.
    auto line_end = error_text.find('\n');
    if (line_end != std::string::npos) error_text.resize(line_end);
    if (error_text.empty()) error_text = "das Hilfsprogramm wurde unerwartet beendet";
    if (!trelvik::json::is_valid_utf8(error_text)) error_text = "unlesbare Fehlermeldung des Hilfsprogramms";
    throw MethodError("Die ältere Sicherung kann nicht gelesen werden: " + error_text + ".");
}

}  // namespace trelvik::backend::backup
