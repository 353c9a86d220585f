/*
 * Reads, replaces, appends to and locks the files of one directory with POSIX calls, and turns
 * failed writes into StoreError. A whole-file write syncs a temporary file in prepare(); place()
 * then takes the guard, keeps the old version under a second name and moves the new one over it.
 * append() works in place instead and cuts the file back on failure. No method takes the directory
 * lock itself, so the caller holds lock() or try_lock() around steps that belong together.
 * Temporary names carry ".tmp-" or ".prev-", the marks by which remove_leftovers() finds them
 * after a crash.
 */
#include "backend/store/store_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/store/store_error.hpp"
#include "lib/files/atomic_file.hpp"
#include "lib/files/random_name.hpp"

namespace trelvik::backend {

namespace {

using files::UniqueFd;

// A used-up quota and a file size limit count as a full disk; other codes become Io with the
// system's text. It does not return, so callers need no exit after it, but they must pass errno
// before another call changes it.
[[noreturn]] void fail_write(int err) {
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) throw StoreError(StoreErrorKind::DiskFull, kDiskFullText);
    throw StoreError(StoreErrorKind::Io,
                     std::string("Die Tresordatei konnte nicht geschrieben werden (") + std::strerror(err) +
                         "). Die Änderung wurde nicht gespeichert; der letzte Stand bleibt erhalten.");
}

// If a suffix ever repeated, link() and O_EXCL would refuse the existing name, so no file would be
// overwritten.
std::string random_suffix() {
    auto random = files::random_hex(8);
    if (!random) throw StoreError(StoreErrorKind::Io, "Zufallsquelle nicht verfügbar.");
    return *random;
}

[[noreturn]] void fail_write(const std::error_code& error) {
    // Picked out first, because the remaining errors are passed on by number and read as errno
    // values.
    if (error == files::FileError::NoRandomness) throw StoreError(StoreErrorKind::Io, "Zufallsquelle nicht verfügbar.");
    fail_write(error.value());
}

// Syncing a file does not make its name durable; renames and removals need the directory synced as
// well.
void fsync_dir(const std::filesystem::path& dir) {
    if (auto error = files::sync_folder(dir)) fail_write(error);
}

// `give_up` must not return: after a failed open the code would go on with an invalid descriptor.
template <class GiveUp>
void copy_file(const std::filesystem::path& from, const std::filesystem::path& to, GiveUp give_up) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0) give_up(errno);
    // O_EXCL fails on an existing name, and that failure removes nothing, since the file there is
    // not this copy's. The copy gets mode 0600 at most, whatever the source has.
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) give_up(errno);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because unlink may overwrite errno.
            int err = errno;
            ::unlink(to.c_str());
            give_up(err);
        }
        if (n == 0) break;
        // write may take less than it is given: of 65536 bytes with 40000 accepted, the next turn
        // writes the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                int err = errno;
                ::unlink(to.c_str());
                give_up(err);
            }
            done += w;
        }
    }
    // Synced before the caller renames the copy over the old ".previous"; otherwise a crash could
    // leave that name on incomplete data.
    if (::fsync(out.get()) != 0) {
        int err = errno;
        ::unlink(to.c_str());
        give_up(err);
    }
}

// The lock file's descriptor once held; nullopt only when `wait` is off and another
// holder has it.
std::optional<int> lock_file(const std::filesystem::path& file, bool wait) {
    // The lock belongs to this open descriptor, so two calls within one process exclude each other
    // too, and the kernel releases it when the process ends.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail_write(errno);
    while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        if (!wait && err == EWOULDBLOCK) return std::nullopt;
        fail_write(err);
    }
    return fd;
}

}  // namespace

StoreFiles::StoreFiles(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::error_code ec;
    // An existing directory keeps its mode. Missing parents are created too, but only the last
    // directory is set to 0700. Errors are not thrown here; they surface when a file is first
    // written.
    if (!std::filesystem::exists(dir_, ec)) {
        std::filesystem::create_directories(dir_, ec);
        if (!ec) ::chmod(dir_.c_str(), 0700);
    }
}

bool StoreFiles::has(std::string_view name) const { return stamp(name).exists; }

FileStamp StoreFiles::stamp(std::string_view name) const {
    struct stat st {};
    FileStamp s;
    // Any failure gives the default stamp, so two stamps of a missing file compare equal.
    if (::stat(path(name).c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds in one number: 5 s and 20 ns give 5'000'000'020. Size and time
    // reveal writes in place, while a replacement by rename normally shows in the inode.
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}

std::optional<secure::SecureBytes> StoreFiles::read_at(std::string_view name, std::uint64_t offset,
                                                       std::size_t limit) const {
    UniqueFd fd(::open(path(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw StoreError(StoreErrorKind::Io,
                         std::string("Die Tresordatei kann nicht gelesen werden (") + std::strerror(errno) + ").");
    }
    struct stat st {};
    // The open descriptor is checked, not the path, so the answer holds for the very file that is
    // read. A directory or device counts as Damaged.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
    secure::SecureBytes bytes;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Reserves the rest of the file at once, so the buffer need not regrow while reading. With
    // size 100 and offset 40 that is 61 bytes, or 16 under a limit of 16. An offset past the end
    // reserves 1 and returns an empty result, not nullopt.
    bytes.reserve(std::min(static_cast<std::size_t>(size > offset ? size - offset : 0) + 1, limit));
    std::uint8_t chunk[65536];
    while (bytes.size() < limit) {
        ssize_t n = ::pread(fd.get(), chunk, std::min(sizeof chunk, limit - bytes.size()),
                            static_cast<off_t>(offset + bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            secure::wipe(chunk, sizeof chunk);
            throw StoreError(StoreErrorKind::Io,
                             std::string("Die Tresordatei kann nicht gelesen werden (") + std::strerror(errno) + ").");
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // The chunk is plain stack memory that nothing clears on return, so it is wiped by hand, here
    // and before the throw above.
    secure::wipe(chunk, sizeof chunk);
    return bytes;
}

void StoreFiles::replace(std::string_view name, std::span<const std::uint8_t> bytes, Keep keep,
                         const SwitchGuard& guard) const {
    // The bytes are written and synced before place() takes the guard, so its mutex is not held
    // during the slow part.
    Prepared prepared = prepare(name, bytes);
    place(name, prepared, keep, guard);
}

StoreFiles::Prepared StoreFiles::prepare(std::string_view name, std::span<const std::uint8_t> bytes) const {
    step();
    std::error_code error;
    Prepared prepared;
    // Created in the same directory, because a rename cannot cross file systems.
    prepared.file_ = files::PendingFile::create(dir_, std::string(name) + ".tmp-", "", error);
    if (error) fail_write(error);
    // A failure from here on drops the file, which removes it.
    if ((error = prepared.file_.write(bytes)) || (error = prepared.file_.finish())) fail_write(error);
    return prepared;
}

void StoreFiles::place(std::string_view name, Prepared& prepared, Keep keep, const SwitchGuard& guard) const {
    const auto target = path(name);
    // Whatever happens here, the temporary file goes unless it became the target.
    files::PendingFile tmp = std::move(prepared.file_);
    // The guard decides here whether the write goes on (a refusal drops `tmp` too);
    // nothing after it is called off.
    std::unique_lock<std::mutex> held;
    if (guard) held = guard();
    // Must come before the commit, after which the name already means the new version. If the
    // commit then fails, both names mean one file, which keep_previous recognises next time.
    if (keep == Keep::Previous) keep_previous(name);
    step();
    if (auto error = tmp.commit(target)) fail_write(error);
}

bool StoreFiles::keep_previous(std::string_view name) const {
    const auto target = path(name);
    auto give_up = [&](int err) { fail_write(err); };
    // Keep the version being replaced: link it under a fresh name, then move that name
    // over the old ".previous" in one step, so some complete previous file always exists.
    const FileStamp current = stamp(name);
    if (!current.exists) return false;
    // Kept already (a compaction staged it): a rename between two names of one file would
    // change nothing and leave the fresh name behind.
    if (stamp(previous_name(name)) == current) return true;
    const auto prev_tmp = path(std::string(name) + ".prev-" + random_suffix());
    step();
    // The link gives the current data a second name without copying it; the later rename over the
    // target takes away only the first.
    if (::link(target.c_str(), prev_tmp.c_str()) != 0) {
        // A file system without hard links gets a copy instead.
        if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) give_up(errno);
        copy_file(target, prev_tmp, give_up);
    }
    step();
    if (::rename(prev_tmp.c_str(), path(previous_name(name)).c_str()) != 0) {
        int err = errno;
        ::unlink(prev_tmp.c_str());
        give_up(err);
    }
    return true;
}

void StoreFiles::move_into_place(std::string_view name, Prepared& prepared) const {
    step();
    files::PendingFile tmp = std::move(prepared.file_);
    if (auto error = tmp.move_to(path(name))) fail_write(error);
}

void StoreFiles::sync_folder() const { fsync_dir(dir_); }

void StoreFiles::append(std::string_view name, std::span<const std::uint8_t> bytes, std::uint64_t at,
                        const SwitchGuard& guard, const FilePatch& patch) const {
    step();
    // Without O_CREAT, a missing file is a write error here; append never starts a new one.
    UniqueFd fd(::open(path(name).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) fail_write(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail_write(errno);
    // The caller read the file up to `at` under the files' lock; any other length means
    // that it changed beneath, and bytes cut here or a gap left there would be lost writes.
    if (static_cast<std::uint64_t>(st.st_size) != at) throw StoreError(StoreErrorKind::Io, kChangedBeneathText);
    // Declared at function level so that the mutex also covers the sync and any undoing. A guard
    // that throws leaves the file untouched, as nothing is written yet.
    std::unique_lock<std::mutex> held;
    if (guard) held = guard();
    // Returns the errno value and does not throw, so give_up can use it too while undoing.
    auto write_at = [&](std::span<const std::uint8_t> data, std::uint64_t offset) -> int {
        for (std::size_t done = 0; done < data.size();) {
            ssize_t n = ::pwrite(fd.get(), data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    };
    bool patched = false;
    // Nothing half-written may stay behind a failure: the next record would follow it.
    auto give_up = [&](int err) {
        // `undo` has to cover the same bytes as the patch, and the patch has to end at or before
        // `at`, as the cut removes what follows. With `at` 1000 and a write that stops after 120
        // bytes, the file goes from 1120 back to 1000.
        if (patched) write_at(patch.undo, patch.at);
        if (::ftruncate(fd.get(), static_cast<off_t>(at)) == 0) ::fdatasync(fd.get());
        fail_write(err);
    };
    if (int err = write_at(bytes, at)) give_up(err);
    if (!patch.bytes.empty()) {
        // Set before the write, because one that fails halfway has already changed bytes that need
        // restoring.
        patched = true;
        if (int err = write_at(patch.bytes, patch.at)) give_up(err);
    }
    if (::fdatasync(fd.get()) != 0) give_up(errno);
}

void StoreFiles::truncate(std::string_view name, std::uint64_t size) const {
    step();
    UniqueFd fd(::open(path(name).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) fail_write(errno);
    // `size` must not exceed the current length: ftruncate would then extend the file with zeros.
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0 || ::fdatasync(fd.get()) != 0) fail_write(errno);
}

void StoreFiles::rename(std::string_view from, std::string_view to, bool durable) const {
    step();
    if (::rename(path(from).c_str(), path(to).c_str()) != 0) fail_write(errno);
    if (durable) fsync_dir(dir_);
}

void StoreFiles::place_together(std::initializer_list<std::pair<std::string_view, Prepared*>> files) const {
    // A failure stops the loop before the sync, and files already moved stay in place. A crash can
    // likewise leave some new and some old.
    for (const auto& [name, prepared] : files) {
        if (prepared->valid()) move_into_place(name, *prepared);
    }
    fsync_dir(dir_);
}

// Removes in the order given and stops at the first real failure, with the earlier names already
// gone.
void StoreFiles::remove(std::initializer_list<std::string_view> names) const {
    for (auto name : names) {
        step();
        if (::unlink(path(name).c_str()) != 0 && errno != ENOENT) fail_write(errno);
    }
    fsync_dir(dir_);
}

std::vector<std::string> StoreFiles::hold(std::initializer_list<std::string_view> names) const {
    std::vector<std::string> held;
    for (auto name : names) {
        // Named as a temporary file, so that one left by a crash is removed as such.
        std::string second = std::string(name) + ".tmp-held-" + random_suffix();
        // A failed link is passed over: holding a file only saves time, so a missing file simply
        // yields no name.
        if (::link(path(name).c_str(), path(second).c_str()) == 0) held.push_back(std::move(second));
    }
    return held;
}

void StoreFiles::drop(const std::vector<std::string>& held) const noexcept {
    // Removing the last name frees the blocks, so the time that hold() put off is spent here.
    for (const auto& name : held) ::unlink(path(name).c_str());
}

void StoreFiles::remove_leftovers() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        std::string name = entry.path().filename().string();
        // "x.tmp-held-1" and "x.prev-1" match, while "x.previous" does not, as no hyphen follows
        // ".prev".
        if (name.find(".tmp-") != std::string::npos || name.find(".prev-") != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
    }
}

StoreFiles::Lock::~Lock() {
    // A moved-from Lock holds -1 and releases nothing, so the descriptor is closed once.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

std::optional<StoreFiles::Lock> StoreFiles::try_lock() const {
    if (auto fd = lock_file(path("vault.lock"), false)) return Lock(*fd);
    return std::nullopt;
}

// With waiting on, lock_file returns a descriptor or throws, so the optional is never empty. Code
// that already holds a Lock must not call this again: the second descriptor would wait for the
// first without end.
StoreFiles::Lock StoreFiles::lock() const { return Lock(*lock_file(path("vault.lock"), true)); }

}  // namespace trelvik::backend
