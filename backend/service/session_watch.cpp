#include "backend/service/session_watch.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trelvik::backend {

SessionWatch::~SessionWatch() { stop(); }

bool SessionWatch::start(const std::filesystem::path& program, OnLine on_line) {
    if (::access(program.c_str(), X_OK) != 0) return false;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    pid_ = pid;
    to_child_ = in[1];
    from_child_ = out[0];
    reader_ = std::thread([fd = from_child_, on_line = std::move(on_line)] {
        std::string line;
        char buf[256];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    on_line(line);
                    line.clear();
                } else if (line.size() < 64) {
                    line.push_back(buf[i]);
                }
            }
        }
        on_line("");  // end of the helper's output: monitoring is gone
    });
    return true;
}

void SessionWatch::stop() {
    if (to_child_ >= 0) {
        ::close(to_child_);
        to_child_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        // The helper ends at the end of its input; give it a moment, then end it.
        for (int i = 0; i < 20; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            ::usleep(50'000);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    if (reader_.joinable()) reader_.join();
    if (from_child_ >= 0) {
        ::close(from_child_);
        from_child_ = -1;
    }
}

}  // namespace trelvik::backend
