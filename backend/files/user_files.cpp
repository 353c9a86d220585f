#include "backend/files/user_files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "backend/service/method_registry.hpp"

namespace trelvik::backend {

namespace {

[[noreturn]] void write_failed(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG)
    throw MethodError("Der Speicherplatz reicht nicht aus. Die Datei wurde nicht geschrieben.");
  throw MethodError(std::string("Die Datei konnte nicht geschrieben werden (") + std::strerror(err) + ").");
}

}  // namespace

secure::SecureBytes read_user_file(const std::string& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw MethodError(std::string("Die Datei kann nicht geöffnet werden (") + std::strerror(errno) + ").");
  struct stat st{};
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
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw MethodError("Das Ziel ist ein Ordner; bitte einen Dateinamen angeben.");
  unsigned char r[8];
  if (RAND_bytes(r, sizeof r) != 1) throw MethodError("Zufallsquelle nicht verfügbar.");
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x%02x%02x.tmp", r[0], r[1], r[2], r[3], r[4], r[5], r[6],
                r[7]);
  std::filesystem::path tmp = target.parent_path() / ("." + target.filename().string() + suffix);
  // Private while it is written; it gets its final mode just before the rename.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) write_failed(errno);
  auto give_up = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    write_failed(err);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) give_up(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) give_up(errno);
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    write_failed(errno);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    write_failed(err);
  }
}

}  // namespace trelvik::backend
