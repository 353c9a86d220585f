// qelt-key-export: one JSON request on standard input, the re-encrypted key on standard
// output, or one line on standard error and exit status 1.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/json/read_limited.hpp"
#include "tools/key-export/key_export.hpp"

namespace {

int report(const std::string& message) {
    std::string line = message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return 1;
}

bool write_all(int fd, const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("failed to write standard output: ") + std::strerror(errno);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main() {
    // A reader that went away is a failed write like any other: status 1 and a line on
    // standard error, not death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    auto input = trelvik::json::read_up_to(STDIN_FILENO, trelvik::key_export::kRequestLimit);
    if (!input.ok()) return report(input.error);
    auto outcome = trelvik::key_export::run_key_export(input.bytes);
    if (!outcome.ok()) return report(outcome.error);
    std::string error;
    if (!write_all(STDOUT_FILENO, outcome.pem.data(), outcome.pem.size(), error)) return report(error);
    return 0;
}
