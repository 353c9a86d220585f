/*
 * Couples an atomic flag, a locked list of sockets and an eventfd, so that blocked socket calls
 * and poll() both notice a cancel.
 */
#include "backend/remote/cancel.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trelvik::backend::remote {

Cancel::Cancel() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_fd_ < 0) throw std::runtime_error("eventfd failed");
}

Cancel::~Cancel() { ::close(wake_fd_); }

void Cancel::cancel() noexcept {
    // Raised before the lock is taken: a concurrent watch() either has its socket in the list
    // walked below or sees the flag itself.
    cancelled_.store(true);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (int fd : watched_) ::shutdown(fd, SHUT_RDWR);
    }
    wake();
}

void Cancel::watch(int fd) {
    std::lock_guard<std::mutex> guard(mutex_);
    watched_.push_back(fd);
    if (cancelled_.load()) ::shutdown(fd, SHUT_RDWR);
}

void Cancel::unwatch(int fd) {
    std::lock_guard<std::mutex> guard(mutex_);
    watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end());
}

void Cancel::wake() noexcept {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void Cancel::drain() noexcept {
    // The read sets the counter back to zero however many wakes it gathered; being non-blocking,
    // it returns at once when there were none.
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(wake_fd_, &count, sizeof count);
    // A cancel stays visible to every later poll.
    if (cancelled_.load()) wake();
}

}  // namespace trelvik::backend::remote
