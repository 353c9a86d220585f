/*
 * Writes new contents to a randomly named temporary file and renames it over the target.
 * PendingFile owns the temporary name and its descriptor; a non-empty path_ means there is still a
 * file for the destructor to remove. The order matters: the bytes are synced before the rename and
 * the folder after it, or a crash could leave the target's name on incomplete data.
 * replace_file_atomically runs the whole sequence and lets a stop request cancel it up to the
 * rename.
 */
#include "lib/files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "lib/files/random_name.hpp"

namespace trelvik::files {

namespace {

std::error_code errno_code(int err) noexcept { return {err, std::generic_category()}; }

class FileErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "trelvik-files"; }
    std::string message(int value) const override {
        return value == static_cast<int>(FileError::NoRandomness) ? "no secure random source" : "unknown";
    }
};

}  // namespace

const std::error_category& file_error_category() noexcept {
    // Error categories compare by address, so every code of this layer must refer to this one
    // object.
    static const FileErrorCategory category;
    return category;
}

std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: if it takes 6 of 10, the next round offers the
        // remaining 4.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_code(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code sync_folder(const std::filesystem::path& dir) noexcept {
    // A bare file name has an empty parent path, which stands for the current folder.
    UniqueFd folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || ::fsync(folder.get()) != 0) return errno_code(errno);
    return {};
}

PendingFile PendingFile::create(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix,
                                std::error_code& error) {
    error.clear();
    const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
    // A clash with an existing name is only likely when someone planted it; a few
    // fresh names get past that, a persistent clash is reported.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto random = random_hex(8);
        if (!random) {
            error = FileError::NoRandomness;
            return {};
        }
        std::filesystem::path path = folder / (std::string(prefix) + *random + std::string(suffix));
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            PendingFile file;
            file.path_ = std::move(path);
            file.fd_ = std::move(fd);
            return file;
        }
        error = errno_code(errno);
        if (errno != EEXIST) return {};
    }
    return {};
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    // Without this test a self-move would delete the very file it should keep. Otherwise the file
    // held so far is removed before the other is taken over.
    if (this != &other) {
        discard();
        path_ = std::exchange(other.path_, {});
        fd_ = std::move(other.fd_);
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() noexcept {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

std::error_code PendingFile::finish(mode_t mode) noexcept {
    // The file was created with 0600, so only another mode needs the call. It comes before fsync
    // so that the sync follows the mode change too.
    if (mode != 0600 && ::fchmod(fd_.get(), mode) != 0) return errno_code(errno);
    if (::fsync(fd_.get()) != 0) return errno_code(errno);
    if (const int err = fd_.close()) return errno_code(err);
    return {};
}

std::error_code PendingFile::commit(const std::filesystem::path& target) noexcept {
    if (auto error = move_to(target)) return error;
    std::filesystem::path folder = target.parent_path();
    return sync_folder(folder);
}

std::error_code PendingFile::move_to(const std::filesystem::path& target) noexcept {
    // A file still open has not been finished, so its bytes are synced here before it takes the
    // target's name.
    if (fd_) {
        if (auto error = finish()) return error;
    }
    // rename works only within one file system, hence a temporary file in the target's folder. If
    // it fails, path_ stays set and the destructor removes the file.
    if (std::rename(path_.c_str(), target.c_str()) != 0) return errno_code(errno);
    path_.clear();  // the name is the target's now: nothing left to remove
    return {};
}

std::error_code replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                        mode_t mode, const std::stop_token& stop) {
    std::error_code error;
    // Appended piece by piece: `"." + name` trips a false -Wrestrict of GCC 12 at -O3.
    std::string prefix(".");
    // For "notes.txt" the temporary name starts with ".notes.txt.", followed by the random digits
    // and ".tmp".
    prefix.append(target.filename().string()).append(".");
    PendingFile file = PendingFile::create(target.parent_path(), prefix, ".tmp", error);
    if (error) return error;
    if ((error = file.write(bytes))) return error;
    if ((error = file.finish(mode))) return error;
    {
        // The check and the rename are one step: a stop that comes while the file is
        // put in place waits for it in its callback, and one that came before leaves
        // the target as it was.
        std::mutex placing;
        // Must be registered before the mutex is locked: if a stop was already requested, the
        // callback runs right here on this thread and would block on its own lock. On leaving the
        // block the guard unlocks first, and only then does the callback's destructor wait for a
        // callback still running.
        std::stop_callback wait_for_placing(stop, [&placing] { std::lock_guard<std::mutex> waited(placing); });
        std::lock_guard<std::mutex> guard(placing);
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        if ((error = file.move_to(target))) return error;
    }
    return sync_folder(target.parent_path());
}

}  // namespace trelvik::files
