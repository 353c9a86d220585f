#pragma once
// The files of the store in its data directory. Every write replaces a file
// atomically (exclusive temporary file, fsync, rename, fsync of the directory) and
// keeps the version it replaces as "<name>.previous", so a crash or a full disk at
// any moment leaves the last committed file intact.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

// Identifies one version of a file, so that a change by another process is seen.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_ns = 0;
  bool exists = false;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class StoreFiles {
 public:
  // Creates the directory (mode 0700) when it is missing.
  explicit StoreFiles(std::filesystem::path dir);

  const std::filesystem::path& dir() const noexcept { return dir_; }
  bool has(std::string_view name) const;
  FileStamp stamp(std::string_view name) const;
  // nullopt when the file does not exist; throws StoreError on a read error.
  std::optional<secure::SecureBytes> read(std::string_view name) const;
  // Throws StoreError (DiskFull or Io); the old file stays as it was.
  void replace(std::string_view name, std::span<const std::uint8_t> bytes) const;

  // An exclusive advisory lock on the directory's lock file, so that two backends on
  // one data directory never interleave their read-check-write steps.
  class Lock {
   public:
    explicit Lock(int fd) : fd_(fd) {}
    Lock(Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock();

   private:
    int fd_;
  };
  Lock lock() const;

  // Removes temporary files that a crash in the middle of replace() left behind; the
  // caller holds the lock, so no other writer is using them.
  void remove_leftovers() const;

 private:
  std::filesystem::path path(std::string_view name) const { return dir_ / std::string(name); }
  std::filesystem::path dir_;
};

}  // namespace trelvik::backend
