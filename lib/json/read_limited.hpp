#pragma once
// Reads a request from a descriptor into wiped memory, stopping after a byte limit so
// that no input is ever held beyond what the caller admits.
#include <cstddef>
#include <optional>
#include <string>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::json {

struct LimitedRead {
    secure::SecureBytes bytes;  // at most `limit` bytes
    std::string error;          // set on a read error ("failed to read standard input: ...")
    bool ok() const noexcept { return error.empty(); }
};

// Reads until end of input or until `limit` bytes are in; a caller that must tell an
// over-long input from one of exactly the maximum reads with a limit one above it.
LimitedRead read_up_to(int fd, std::size_t limit);

}  // namespace trelvik::json
