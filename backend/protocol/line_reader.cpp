/*
 * Cuts a byte stream into lines through one buffer of 65,536 bytes. next() consumes the bytes
 * between begin_ and end_ and calls fill() only once the two meet, since fill() overwrites the
 * buffer from its start. Consumed bytes are wiped at once, whether they were kept or skipped.
 */
#include "backend/protocol/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace trelvik::backend {

LineReader::LineReader(int fd, std::size_t max_line_bytes) : fd_(fd), max_(max_line_bytes), buffer_(65536) {}

bool LineReader::fill() {
    begin_ = 0;
    end_ = 0;
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        if (errno == EINTR) continue;
        error_ = true;
        return false;
    }
}

LineReader::Status LineReader::next(secure::SecureBytes& line) {
    // Wiping comes before clear(), which would only reset the size and leave the old bytes in
    // memory.
    secure::wipe(line.data(), line.size());
    line.clear();
    bool too_long = false;
    for (;;) {
        if (begin_ == end_ && !fill()) {
            secure::wipe(buffer_.data(), buffer_.size());
            if (error_) return Status::Error;
            if (too_long) return Status::TooLong;
            return line.empty() ? Status::End : Status::Line;
        }
        const auto* start = buffer_.data() + begin_;
        const auto* lf = static_cast<const std::uint8_t*>(std::memchr(start, '\n', end_ - begin_));
        std::size_t take = lf ? static_cast<std::size_t>(lf - start) : end_ - begin_;
        // With a limit of 10, nine bytes and their LF fit, ten do not. Once over, the rest is
        // consumed without being stored.
        if (!too_long) {
            // The LF counts against the limit as well.
            if (line.size() + take + 1 > max_) {
                too_long = true;
                secure::wipe(line.data(), line.size());
                line.clear();
            } else {
                line.insert(line.end(), start, start + take);
            }
        }
        secure::wipe(buffer_.data() + begin_, take + (lf ? 1 : 0));
        begin_ += take + (lf ? 1 : 0);
        if (lf) return too_long ? Status::TooLong : Status::Line;
    }
}

}  // namespace trelvik::backend
