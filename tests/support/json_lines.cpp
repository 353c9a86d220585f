/*
 * Turns a byte stream from a descriptor into parsed lines that tests can wait for. One reader
 * thread appends to lines_ under mutex_ and notifies cv_, while the test's threads look through
 * the kept lines under the same lock. Once the stream ends, ended_ releases the waiters.
 */
#include "tests/support/json_lines.hpp"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace trelvik::test {

// The thread starts here and uses the lock, the list and the flag at once, so thread_ must stay
// the last member declared.
JsonLineReader::JsonLineReader(int fd) : fd_(fd), thread_([this] { read_loop(); }) {}

// Joining comes first because the thread may still be reading fd_.
JsonLineReader::~JsonLineReader() {
    join();
    if (fd_ >= 0) ::close(fd_);
}

void JsonLineReader::join() {
    if (thread_.joinable()) thread_.join();
}

void JsonLineReader::read_loop() {
    std::string pending;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t lf;
        while ((lf = pending.find('\n')) != std::string::npos) {
            trelvik::Json line = trelvik::Json::parse(pending.substr(0, lf), nullptr, false);
            pending.erase(0, lf + 1);
            std::lock_guard<std::mutex> guard(mutex_);
            lines_.push_back(std::move(line));
            cv_.notify_all();
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    ended_ = true;
    cv_.notify_all();
}

trelvik::Json JsonLineReader::wait_for(const std::function<bool(const trelvik::Json&)>& match,
                                       std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    trelvik::Json found;
    // Each wake scans again from the oldest line, so a line that came before the call also counts.
    // `match` runs with mutex_ held and must not call back into this reader.
    cv_.wait_for(guard, timeout, [&] {
        for (const trelvik::Json& line : lines_)
            if (match(line)) {
                found = line;
                return true;
            }
        return ended_;
    });
    return found;
}

std::vector<trelvik::Json> JsonLineReader::lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace trelvik::test
