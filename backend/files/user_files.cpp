#include "backend/files/user_files.hpp"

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

secure::SecureBytes read_user_file(const std::string& path, std::size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw MethodError(std::string("Die Datei kann nicht geöffnet werden (") + std::strerror(errno) + ").");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw MethodError("Bitte eine normale Datei wählen.");
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        throw MethodError("Die Datei ist zu groß (höchstens " + std::to_string(max_bytes / (1024 * 1024)) + " MB).");
    }
    secure::SecureBytes bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != bytes.size()) throw MethodError("Die Datei konnte nicht vollständig gelesen werden.");
    return bytes;
}

void write_user_file(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    std::filesystem::path target(path);
    if (target.filename().empty()) throw MethodError("Bitte einen Dateinamen angeben.");
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw MethodError("Das Ziel ist ein Ordner; bitte einen Dateinamen angeben.");
    // Private while it is written; it gets its final mode just before the rename.
    if (std::error_code error = files::replace_file_atomically(target, bytes, mode)) {
        if (error == files::FileError::NoRandomness) throw MethodError("Zufallsquelle nicht verfügbar.");
        write_failed(error.value());
    }
}

}  // namespace trelvik::backend
