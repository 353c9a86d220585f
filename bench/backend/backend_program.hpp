// The backend program over pipes, as the application runs it: a request line written,
// the whole reply line read back. For the benchmarks that measure the real program.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace trelvik::backend {

class Program {
public:
    explicit Program(const std::filesystem::path& dir) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
        std::string exe = (std::filesystem::path(TRELVIK_BUILD_DIR) / "Trelvik.Backend").string();
        std::string d = dir.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::setenv("TRELVIK_SESSION_WATCH", "", 1);
            // A build for tests checks every write of the store; a benchmark measures without.
            ::setenv("TRELVIK_CHECK_RECORD_TEXTS", "0", 1);
            ::execl(exe.c_str(), exe.c_str(), "--data-dir", d.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Program() {
        ::close(to_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(from_);
    }
    pid_t pid() const noexcept { return pid_; }
    // Sends one line and reads one reply line; returns its length, 0 for a failure reply.
    std::size_t call(const std::string& line) {
        std::string text = line + "\n";
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(to_, text.data() + done, text.size() - done);
            if (n <= 0) return 0;
            done += static_cast<std::size_t>(n);
        }
        std::size_t size = 0;
        bool failed = false;
        for (;;) {
            if (begin_ == end_) {
                ssize_t n = ::read(from_, buf_, sizeof buf_);
                if (n <= 0) return size;
                begin_ = 0;
                end_ = static_cast<std::size_t>(n);
            }
            const char* lf = static_cast<const char*>(std::memchr(buf_ + begin_, '\n', end_ - begin_));
            std::size_t take = lf ? static_cast<std::size_t>(lf - (buf_ + begin_)) + 1 : end_ - begin_;
            // Replies start {"id":N,"ok":true or {"error":… for a failure.
            if (size == 0 && take >= 2 && buf_[begin_ + 2] == 'e') failed = true;
            size += take;
            begin_ += take;
            if (lf) return failed ? 0 : size;
        }
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    char buf_[1 << 16];
    std::size_t begin_ = 0, end_ = 0;
};

}  // namespace trelvik::backend
