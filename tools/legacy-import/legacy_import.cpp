/*
 * Decrypts a passphrase-protected age backup: a JSON request with path and password comes in on
 * one descriptor, the plaintext goes out on a second, and a failure becomes one line on a third
 * with status 1. The order is fixed: parse the request, open the file, check it through that
 * descriptor, read it within the limit, decrypt, write. No plaintext is written until decryption
 * has succeeded as a whole. The text passed back inside carries the result, with empty meaning
 * success.
 */
#include "tools/legacy-import/legacy_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "lib/age/age.hpp"
#include "lib/json/read_limited.hpp"
#include "lib/json/request_reader.hpp"
#include "lib/json/utf8.hpp"

namespace trelvik::legacy_import {
namespace {

// One wording for a link, a file that is not regular or too large, and an empty or overlong
// password, so the caller cannot tell which of them applied.
const char* const kBadFileOrPassword = "Ungültige Datei oder Passphrase";
const char* const kCannotDecrypt = "Passphrase falsch, Sicherung beschädigt oder age-Arbeitsfaktor nicht unterstützt";
const char* const kTooLarge = "Sicherung ist zu groß";

// The I/O layer's wording: what failed and the system's reason, never the path.
std::string io_error(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Owns one open file and closes it on each early return of import_backup. Copying is ruled out
// because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Continues after short writes: with 10 bytes of which 4 went out, the next call starts at offset
// 4 with 6 left. A return of 0 sets no errno, so it is reported as EIO.
bool write_all(int fd, std::span<const std::uint8_t> bytes, int& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns the failure message, or an empty text once the backup is written.
std::string import_backup(int in_fd, int out_fd) {
    secure::SecureString password;
    std::string path;
    {
        auto input = json::read_up_to(in_fd, kMaxRequest);
        if (!input.ok()) return input.error;
        auto text = secure::as_text(input.bytes);
        if (!json::is_valid_utf8(text)) return "failed to read standard input: stream did not contain valid UTF-8";
        static const std::array<json::Member, 2> members = {json::Member{"path", json::Kind::text},
                                                            json::Member{"password", json::Kind::secret}};
        auto parsed = json::parse_request(text, members);
        if (!parsed.ok()) return parsed.error;
        password = std::move(parsed.request->secret("password"));
        path = parsed.request->text("path");
    }  // the request text is wiped here

    // One open, no following of a final link, then every check on that descriptor:
    // no window in which the path can be swapped for another file.
    if (path.find('\0') != std::string::npos) return "failed to open backup file: file name contained a NUL byte";
    // O_NONBLOCK keeps the open from hanging on a FIFO before fstat can reject it.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ELOOP) return kBadFileOrPassword;  // the final component is a symbolic link
        return io_error("failed to open backup file", errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return io_error("failed to read backup file metadata", errno);
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMaxBackup || password.empty() ||
        password.size() > kMaxPassword)
        return kBadFileOrPassword;

    // Read through the limit: a file that grew after the check is still refused.
    secure::SecureBytes backup(static_cast<std::size_t>(info.st_size) + 1);
    // The spare byte above lets an unchanged file end without a resize: 100 bytes fill 100 of 101,
    // and the next read returns 0.
    std::size_t used = 0;
    for (;;) {
        if (used == backup.size()) {
            // A full buffer larger than kMaxBackup holds at least one byte too many; growth stops
            // at kMaxBackup + 1.
            if (backup.size() > kMaxBackup) return kBadFileOrPassword;
            backup.resize(std::min(kMaxBackup + 1, backup.size() * 2));
        }
        ssize_t n = ::read(file.get(), backup.data() + used, backup.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("failed to read backup file", errno);
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    backup.resize(used);

    secure::SecureBytes plaintext;
    age::Error result;
    try {
        result = age::decrypt_with_passphrase(password.bytes(), backup, plaintext, kMaxWorkFactor, kMaxOutput);
    } catch (const std::exception&) {
        return kCannotDecrypt;
    }
    if (result == age::Error::TooLarge) return kTooLarge;
    if (result != age::Error::None) return kCannotDecrypt;
    int error = 0;
    if (!write_all(out_fd, plaintext, error)) return io_error("failed to write standard output", error);
    return {};
}

}  // namespace

int run_legacy_import(int in_fd, int out_fd, int err_fd) {
    std::string message = import_backup(in_fd, out_fd);
    if (message.empty()) return 0;
    message += '\n';
    int ignored = 0;
    // A failed write of the message is ignored: status 1 still tells the caller.
    write_all(err_fd, secure::as_bytes(message), ignored);
    return 1;
}

}  // namespace trelvik::legacy_import
