/*
 * Replaces a file as a whole, so that a reader finds either the old or the new contents. The text
 * goes into a new temporary file beside the target, is flushed and closed, and is then renamed
 * over it. After a failure the temporary file is removed and the target keeps its old contents.
 */
#include "platform/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/rand.h>

namespace trelvik {
namespace {

std::string random_suffix() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The exclusive create below still refuses any existing file.
        for (auto& b : bytes) b = static_cast<unsigned char>(std::rand());
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xaf gives "af", and eight bytes give 16 characters.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Reads errno, so it must be called before another system call can overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                        const std::string& prefix) {
    // A bare file name has no parent and means the current directory. The temporary file must
    // share the target's directory because rename does not work across file systems.
    const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::filesystem::path temp;
    int fd = -1;
    // Tries up to eight names, but only when the name was taken; other errors, such as a missing
    // directory, return at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = dir / (prefix + "-" + random_suffix() + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return last_error();
    }
    if (fd < 0) return last_error();

    std::error_code error;
    std::size_t done = 0;
    // write may take less than asked: if 4096 of 10000 bytes go out, the next round sends the
    // remaining 5904.
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = last_error();
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that the target's name does not come to point at data that has
    // not reached the disk.
    if (!error && ::fsync(fd) != 0) error = last_error();
    // Closes the descriptor even after an error, and keeps the first error rather than a later
    // one.
    if (::close(fd) != 0 && !error) error = last_error();
    if (!error && std::rename(temp.c_str(), target.c_str()) != 0) error = last_error();
    if (error) ::unlink(temp.c_str());
    return error;
}

}  // namespace trelvik
