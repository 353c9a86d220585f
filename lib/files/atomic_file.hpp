#pragma once
// Replacing a file so that a reader, and the disk after a crash, sees either the old
// or the new whole file: the bytes go to a temporary file beside the target, created
// exclusively (never following a link, mode 0600, an unpredictable name), are synced,
// the file is renamed over the target and the folder is synced, so that the rename
// itself survives a power cut.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string_view>
#include <system_error>

#include "lib/files/unique_fd.hpp"

namespace trelvik::files {

// Errors of this layer that have no errno; all others are std::generic_category().
enum class FileError { NoRandomness = 1 };
const std::error_category& file_error_category() noexcept;
inline std::error_code make_error_code(FileError e) noexcept { return {static_cast<int>(e), file_error_category()}; }

// Writes every byte, retrying after signals.
std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) noexcept;
// Makes the entries of a folder (a rename, a new or removed file) durable.
std::error_code sync_folder(const std::filesystem::path& dir) noexcept;

// A new file beside its target, invisible under the target's name until commit().
// Dropped before commit(), it is removed.
class PendingFile {
public:
    // Creates "<dir>/<prefix><16 random hex digits><suffix>". On failure `error` is set
    // and the result holds no file.
    static PendingFile create(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix,
                              std::error_code& error);
    PendingFile() = default;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    bool valid() const noexcept { return !path_.empty(); }
    const std::filesystem::path& path() const noexcept { return path_; }
    int fd() const noexcept { return fd_.get(); }

    std::error_code write(std::span<const std::uint8_t> bytes) noexcept { return write_all(fd_.get(), bytes); }
    // Gives the file its final mode, syncs its bytes and closes it.
    std::error_code finish(mode_t mode = 0600) noexcept;
    // Renames the finished file over `target` (in the same folder) and syncs the folder.
    std::error_code commit(const std::filesystem::path& target) noexcept;
    // The same without syncing the folder, for a caller that puts several files in place
    // and syncs the folder once for all of them.
    std::error_code move_to(const std::filesystem::path& target) noexcept;

private:
    void discard() noexcept;
    std::filesystem::path path_;
    UniqueFd fd_;
};

// The whole routine: the temporary file is "<dir>/.<name>.<random>.tmp". On failure the
// temporary file is gone and the target untouched. Once `stop` is requested the file is
// not put in place (std::errc::operation_canceled); a request_stop() that comes while it
// is put in place returns only after it is, so whoever stops knows that no file comes
// after the stop.
std::error_code replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                        mode_t mode = 0600, const std::stop_token& stop = {});
inline std::error_code replace_file_atomically(const std::filesystem::path& target, std::string_view text,
                                               mode_t mode = 0600) {
    return replace_file_atomically(
        target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

}  // namespace trelvik::files

template <>
struct std::is_error_code_enum<trelvik::files::FileError> : std::true_type {};
