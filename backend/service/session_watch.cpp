/*
 * Runs a helper program and hands its output to a callback line by line. start() spawns the child
 * and a reader thread that lives until the output ends. stop() undoes this in order and resets
 * each field it has dealt with, so the destructor may follow an explicit stop().
 */
#include "backend/service/session_watch.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "lib/process/child_process.hpp"

namespace trelvik::backend {

SessionWatch::~SessionWatch() { stop(); }

bool SessionWatch::start(const std::filesystem::path& program, OnLine on_line) {
    if (::access(program.c_str(), X_OK) != 0) return false;
    process::Spawned spawned = process::spawn({.argv = {program.string()}, .pipe_stdin = true, .pipe_stdout = true});
    if (!spawned.ok()) return false;
    pid_ = spawned.child.pid;
    to_child_ = spawned.child.to_stdin.release();
    from_child_ = spawned.child.from_stdout.release();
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
                    // Characters past the 64th are dropped up to the next newline, so a long line
                    // takes bounded memory and arrives cut short.
                    line.push_back(buf[i]);
                }
            }
        }
        on_line("");  // end of the helper's output: monitoring is gone
    });
    return true;
}

// Must not be called from on_line: that runs on the reader thread, which is joined here.
void SessionWatch::stop() {
    if (to_child_ >= 0) {
        ::close(to_child_);
        to_child_ = -1;
    }
    if (pid_ > 0) {
        // The helper ends at the end of its input; give it a moment, then end it.
        process::wait_or_kill(pid_, std::chrono::seconds(1));
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    // Closed after the join, because the reader uses this descriptor until it ends.
    if (from_child_ >= 0) {
        ::close(from_child_);
        from_child_ = -1;
    }
}

}  // namespace trelvik::backend
