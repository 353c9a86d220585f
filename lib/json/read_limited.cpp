/*
 * Fills a growing buffer with read() calls until the input ends or the limit is reached, then
 * trims it to the bytes received.
 */
#include "lib/json/read_limited.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trelvik::json {

LimitedRead read_up_to(int fd, std::size_t limit) {
    LimitedRead result;
    std::size_t used = 0;
    while (used < limit) {
        // Room is added only when the block is full: 65536 bytes, then 131072, up to the limit.
        if (result.bytes.size() == used) {
            // Doubling growth: the wiping allocator clears every block left behind.
            std::size_t next = std::min(limit, std::max<std::size_t>(65536, used * 2));
            result.bytes.resize(next);
        }
        ssize_t n = ::read(fd, result.bytes.data() + used, result.bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = std::string("failed to read standard input: ") + std::strerror(errno);
            // A failed read hands over no partial input.
            result.bytes.clear();
            return result;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    result.bytes.resize(used);
    return result;
}

}  // namespace trelvik::json
