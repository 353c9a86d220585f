#pragma once
// The files of the store in its data directory. Every write replaces a file
// atomically (exclusive temporary file, fsync, rename, fsync of the directory) and
// keeps the version it replaces as "<name>.previous", so a crash or a full disk at
// any moment leaves the last committed file intact.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/files/atomic_file.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

// Identifies one version of a file, so that a change by another process is seen.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0;
    bool exists = false;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Bytes written in place within a file, with what they replace.
struct FilePatch {
    std::uint64_t at = 0;
    std::span<const std::uint8_t> bytes, undo;
};

class StoreFiles {
public:
    // Creates the directory (mode 0700) when it is missing.
    explicit StoreFiles(std::filesystem::path dir);

    const std::filesystem::path& dir() const noexcept { return dir_; }
    bool has(std::string_view name) const;
    FileStamp stamp(std::string_view name) const;
    // nullopt when the file does not exist; throws StoreError on a read error.
    std::optional<secure::SecureBytes> read(std::string_view name) const { return read_at(name, 0, SIZE_MAX); }
    enum class Keep { Previous, Nothing };
    // Taken right before the rename that makes the new version current and held across
    // it; it may throw to call the write off (the temporary file is then removed).
    using SwitchGuard = std::function<std::unique_lock<std::mutex>()>;
    // Throws StoreError (DiskFull or Io); the old file stays as it was. With
    // Keep::Nothing the replaced version is dropped instead of kept as "<name>.previous".
    void replace(std::string_view name, std::span<const std::uint8_t> bytes, Keep keep = Keep::Previous,
                 const SwitchGuard& guard = {}) const;
    // replace() in two steps, so that the slow part can run without the files' lock: the
    // bytes written and synced under a temporary name (dropped unplaced, it is removed),
    // then put in place. Any thread may prepare; place() is the worker's, under the lock.
    class Prepared {
    public:
        Prepared() = default;
        bool valid() const noexcept { return file_.valid(); }

    private:
        friend class StoreFiles;
        files::PendingFile file_;
    };
    Prepared prepare(std::string_view name, std::span<const std::uint8_t> bytes) const;
    void place(std::string_view name, Prepared& prepared, Keep keep = Keep::Previous,
               const SwitchGuard& guard = {}) const;
    // Puts prepared files in place, none kept, and makes them durable together: for files
    // whose order among themselves does not matter. Invalid ones are passed over.
    void place_together(std::initializer_list<std::pair<std::string_view, Prepared*>> files) const;
    // place() in pieces, for a caller that makes the folder durable once, later, outside the
    // files' lock (sync_folder): the prepared file moved to its name, and the current file
    // kept as "<name>.previous" (false when there is none).
    void move_into_place(std::string_view name, Prepared& prepared) const;
    bool keep_previous(std::string_view name) const;
    void sync_folder() const;
    // Appends bytes at `at`, the end of the file as the caller read it, and makes them
    // durable. A file of another length is left alone (StoreError Io). On failure the
    // file is cut back to `at` and StoreError (DiskFull or Io) is thrown. The guard is
    // taken before the first byte is written and held until the bytes are durable.
    // `patch`, when given, is written in place after the bytes and made durable with them;
    // a failure puts its `undo` back.
    void append(std::string_view name, std::span<const std::uint8_t> bytes, std::uint64_t at,
                const SwitchGuard& guard = {}, const FilePatch& patch = {}) const;
    // Cuts the file back to `size` and makes that durable (a cut-off last record).
    void truncate(std::string_view name, std::uint64_t size) const;
    // At most `limit` bytes from the start; nullopt when the file does not exist.
    std::optional<secure::SecureBytes> read_head(std::string_view name, std::size_t limit) const {
        return read_at(name, 0, limit);
    }
    // At most `limit` bytes from `offset` on.
    std::optional<secure::SecureBytes> read_at(std::string_view name, std::uint64_t offset, std::size_t limit) const;
    // Moves a file over another in one step and, with `durable`, makes it durable now
    // (otherwise with the next sync of the directory).
    void rename(std::string_view from, std::string_view to, bool durable = true) const;
    // Gives each file that exists a second, temporary name, so that replacing it does not
    // free its blocks on the spot (which takes milliseconds for a large file); the names
    // returned go with drop(), or at the next remove_leftovers().
    std::vector<std::string> hold(std::initializer_list<std::string_view> names) const;
    void drop(const std::vector<std::string>& held) const noexcept;
    // Removes the files that exist (missing ones are fine) and makes that durable.
    void remove(std::initializer_list<std::string_view> names) const;
    static std::string previous_name(std::string_view name) { return std::string(name) + ".previous"; }

    // Called before each step that changes the directory. Crash tests end the process
    // there, one step later each time, to show that every cut leaves a store that opens.
    void set_step_hook(std::function<void()> hook) { step_hook_ = std::move(hook); }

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
    // The same without waiting: nullopt while another holder has it.
    std::optional<Lock> try_lock() const;

    // Removes temporary files that a crash in the middle of replace() left behind; the
    // caller holds the lock, so no other writer is using them.
    void remove_leftovers() const;

private:
    std::filesystem::path path(std::string_view name) const { return dir_ / std::string(name); }
    void step() const {
        if (step_hook_) step_hook_();
    }
    std::filesystem::path dir_;
    std::function<void()> step_hook_;
};

}  // namespace trelvik::backend
