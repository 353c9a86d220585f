#pragma once
// Ends a connection's work from another thread at once: the flag is raised, the
// sockets handed to watch() are shut down (so that a blocked read or write in a
// library returns), and the wake descriptor becomes readable for poll().
#include <atomic>
#include <mutex>
#include <vector>

namespace trelvik::backend::remote {

class Cancel {
public:
    Cancel();
    ~Cancel();
    Cancel(const Cancel&) = delete;
    Cancel& operator=(const Cancel&) = delete;

    void cancel() noexcept;
    bool cancelled() const noexcept { return cancelled_.load(); }

    // A socket to shut down on cancel (shut down at once when already cancelled).
    // The caller calls unwatch before it closes the socket.
    void watch(int fd);
    void unwatch(int fd);

    // Readable after cancel() or wake(); drain() empties it.
    int wake_fd() const noexcept { return wake_fd_; }
    void wake() noexcept;
    void drain() noexcept;

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::vector<int> watched_;
    int wake_fd_ = -1;
};

}  // namespace trelvik::backend::remote
