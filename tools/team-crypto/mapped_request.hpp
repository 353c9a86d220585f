#pragma once
// A request in a regular file, mapped from where the descriptor stands to the file's end:
// its pages are the file's own, so nothing is copied and no fresh memory is cleared for
// it (which costs more than all the cryptography). Nothing of it is ours to wipe.
//
// The caller may cut the file short while it is mapped; reading a page past the new end
// would then kill the process with SIGBUS. While a request is mapped, such a fault puts
// zero pages in place of the lost ones and marks the request as cut, so the reader goes
// on to its end and the program answers with a read error instead.
#include <cstddef>
#include <cstdint>
#include <span>

namespace trelvik::team_crypto {

class MappedRequest {
public:
    MappedRequest() = default;
    ~MappedRequest();
    MappedRequest(const MappedRequest&) = delete;
    MappedRequest& operator=(const MappedRequest&) = delete;

    // False (nothing mapped) for anything but a regular file with bytes from `at` on,
    // at most `limit` of them. One request is mapped at a time in a process.
    bool map(int fd, std::size_t limit);
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    // True once the file is shorter than when it was mapped: what was read of its lost
    // part were zeros, not the request.
    bool cut() const noexcept;
    // Once the request is read no more: its pages leave the resident set (read again,
    // they come back from the file).
    void release() noexcept;
    // The same for the whole pages before `at`; nothing when `at` is not in the request.
    void release_before(const std::uint8_t* at) noexcept;

private:
    int fd_ = -1;
    std::int64_t end_ = 0;  // the file's size when it was mapped
    void* map_ = nullptr;
    std::size_t map_size_ = 0;
    std::span<const std::uint8_t> bytes_;
};

}  // namespace trelvik::team_crypto
