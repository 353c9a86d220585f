#pragma once
// Reads LF-terminated lines from a descriptor into wiped memory, holding at most one
// line of the wire limit. A longer line is skipped up to its LF and reported, so one
// bad request costs only its own reply.
#include <cstddef>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

class LineReader {
public:
    enum class Status { Line, TooLong, End, Error };

    LineReader(int fd, std::size_t max_line_bytes);
    // On Line, `line` holds the line without its LF (a last line without LF counts too).
    Status next(secure::SecureBytes& line);

private:
    bool fill();

    int fd_;
    std::size_t max_;
    secure::SecureBytes buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool error_ = false;
};

}  // namespace trelvik::backend
