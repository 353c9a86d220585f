/*
 * Reads files the user chose into secure memory and writes exports in one atomic step, turning
 * system errors into German texts for the user. Both readers go through UserFile, which opens the
 * file, refuses what is not a regular file and takes the size once; the buffer is sized from that
 * and filled by read_into. write_user_file checks the name first, then leaves the replacing to
 * replace_file_atomically and maps its error code.
 */
#include "backend/files/user_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/service/method_registry.hpp"
#include "lib/files/atomic_file.hpp"

namespace trelvik::backend {

namespace {

[[noreturn]] void write_failed(int err) {
    if (err == ENOSPC || err == EDQUOT || err == EFBIG)
        throw MethodError("Der Speicherplatz reicht nicht aus. Die Datei wurde nicht geschrieben.");
    if (err == ENOENT || err == ENOTDIR)
        throw MethodError("Der Zielordner existiert nicht. Die Datei wurde nicht geschrieben.");
    if (err == EACCES || err == EPERM || err == EROFS)
        throw MethodError("In diesen Ordner darf nicht geschrieben werden. Die Datei wurde nicht geschrieben.");
    throw MethodError(std::string("Die Datei konnte nicht geschrieben werden (") + std::strerror(err) + ").");
}

}  // namespace

namespace {

// The descriptor of a regular file the user named, closed with it.
class UserFile {
public:
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check for a
    // regular file then refuses the pipe.
    explicit UserFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        if (fd_ < 0)
            throw MethodError(std::string("Die Datei kann nicht geöffnet werden (") + std::strerror(errno) + ").");
        // The type is checked on the open descriptor, not on the path, so the file checked is the
        // file read.
        if (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode)) {
            ::close(fd_);
            throw MethodError("Bitte eine normale Datei wählen.");
        }
    }
    ~UserFile() { ::close(fd_); }
    UserFile(const UserFile&) = delete;
    UserFile& operator=(const UserFile&) = delete;

    std::uint64_t size() const { return static_cast<std::uint64_t>(st_.st_size); }

    // Reads until `bytes` is full or the file ends; the number of bytes read.
    std::size_t read_into(std::span<std::uint8_t> bytes) {
        std::size_t done = 0;
        // One read may return less than asked, so it goes on until the buffer is full. End of file
        // and a read error both end the loop; callers see only a smaller count.
        while (done < bytes.size()) {
            ssize_t n = ::read(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
    struct stat st_ {};
};

}  // namespace

secure::SecureBytes read_user_file(const std::string& path, std::size_t max_bytes) {
    UserFile file(path);
    if (file.size() > max_bytes)
        throw MethodError("Die Datei ist zu groß (höchstens " + std::to_string(max_bytes / (1024 * 1024)) + " MB).");
    secure::SecureBytes bytes(static_cast<std::size_t>(file.size()));
    // The file may change after its size was taken: if it shrank, the count falls short and this
    // throws; bytes appended since are not read.
    if (file.read_into(bytes) != bytes.size()) throw MethodError("Die Datei konnte nicht vollständig gelesen werden.");
    return bytes;
}

secure::SecureBytes read_user_file_head(const std::string& path, std::size_t max_bytes) {
    UserFile file(path);
    secure::SecureBytes bytes(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), max_bytes)));
    // Here a short read is no error; the buffer just shrinks to what arrived.
    bytes.resize(file.read_into(bytes));
    return bytes;
}

bool write_user_file(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode,
                     const std::stop_token& stop) {
    std::filesystem::path target(path);
    if (target.filename().empty()) throw MethodError("Bitte einen Dateinamen angeben.");
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not taken for a folder. When nothing
    // exists at the path yet, lstat fails and the write goes ahead.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw MethodError("Das Ziel ist ein Ordner; bitte einen Dateinamen angeben.");
    // Private while it is written; it gets its final mode just before the rename.
    if (std::error_code error = files::replace_file_atomically(target, bytes, mode, stop)) {
        // A stop is an answer, not a failure: write_passphrase_file turns this false into its
        // Locked error.
        if (error == std::errc::operation_canceled) return false;
        if (error == files::FileError::NoRandomness) throw MethodError("Zufallsquelle nicht verfügbar.");
        write_failed(error.value());
    }
    return true;
}

}  // namespace trelvik::backend
