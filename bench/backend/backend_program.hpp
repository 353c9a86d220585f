// The backend program over pipes, as the application runs it: a request line written,
// the reply line read back. For the benchmarks that measure the real program.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.hpp"

namespace trelvik::backend {

class Program {
public:
    // `env`: settings for the program beyond the ones every benchmark wants.
    explicit Program(const std::filesystem::path& dir, std::vector<std::pair<std::string, std::string>> env = {})
        : child_(options(dir, std::move(env))) {
        if (!child_.started()) std::abort();
    }
    // The program ends at the end of its input.
    ~Program() {
        child_.close_in();
        child_.wait_until(test::deadline_in(std::chrono::minutes(5)));
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const noexcept { return child_.pid(); }

    // Writes one line (the newline is added); false when the program is gone.
    bool write_line(const std::string& line) {
        std::string text = line + "\n";
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(child_.in(), text.data() + done, text.size() - done);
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
    static test::ChildOptions options(const std::filesystem::path& dir,
                                      std::vector<std::pair<std::string, std::string>> env) {
        // No session watcher; and a build for tests checks every write of the store, which a
        // benchmark measures without. What the caller sets goes first.
        const std::pair<std::string, std::string> defaults[] = {{"TRELVIK_SESSION_WATCH", ""},
                                                                {"TRELVIK_CHECK_RECORD_TEXTS", "0"}};
        for (const auto& setting : defaults)
            if (std::none_of(env.begin(), env.end(), [&](const auto& set) { return set.first == setting.first; }))
                env.push_back(setting);
        return test::ChildOptions{.argv = {(std::filesystem::path(TRELVIK_BUILD_DIR) / "Trelvik.Backend").string(),
                                           "--data-dir", dir.string()},
                                  .env = std::move(env),
                                  .in = test::Stream::pipe,
                                  .out = test::Stream::pipe};
    }

    // Reads what the program wrote next into the empty buffer; false at its end.
    bool fill() {
        ssize_t n = ::read(child_.out(), buf_, sizeof buf_);
        if (n <= 0) return false;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }

    test::Child child_;
    char buf_[1 << 16];
    std::size_t begin_ = 0, end_ = 0;
};

}  // namespace trelvik::backend
