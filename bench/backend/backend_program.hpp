// The backend program over pipes, as the application runs it: a request line written,
// the reply line read back. For the benchmarks that measure the real program.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelvik::backend {

class Program {
public:
    // `env`: settings for the program beyond the ones every benchmark wants.
    explicit Program(const std::filesystem::path& dir,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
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
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            ::execl(exe.c_str(), exe.c_str(), "--data-dir", d.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    // The program ends at the end of its input.
    ~Program() {
        ::close(to_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(from_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const noexcept { return pid_; }

    // Writes one line (the newline is added); false when the program is gone.
    bool write_line(const std::string& line) {
        std::string text = line + "\n";
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(to_, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next line without its newline; none once the program's output ended.
    std::optional<std::string> read_line() {
        std::string line;
        for (;;) {
            if (begin_ == end_ && !fill()) return std::nullopt;
            const char* lf = static_cast<const char*>(std::memchr(buf_ + begin_, '\n', end_ - begin_));
            const std::size_t take = lf ? static_cast<std::size_t>(lf - (buf_ + begin_)) : end_ - begin_;
            line.append(buf_ + begin_, take);
            begin_ += take;
            if (lf) {
                ++begin_;
                return line;
            }
        }
    }

    // Sends one line and reads one reply line without keeping it, so that a large reply
    // costs only its reading; returns its length, 0 for a failure reply.
    std::size_t call(const std::string& line) {
        if (!write_line(line)) return 0;
        std::size_t size = 0;
        bool failed = false;
        for (;;) {
            if (begin_ == end_ && !fill()) return size;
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
    // Reads what the program wrote next into the empty buffer; false at its end.
    bool fill() {
        ssize_t n = ::read(from_, buf_, sizeof buf_);
        if (n <= 0) return false;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    char buf_[1 << 16];
    std::size_t begin_ = 0, end_ = 0;
};

}  // namespace trelvik::backend
