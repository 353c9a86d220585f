/*
 * Zeroes memory through OpenSSL, then shows the range to an observer held in one process-wide
 * atomic pointer.
 */
#include "lib/secure/secure_memory.hpp"

#include <atomic>

#include <openssl/crypto.h>

namespace trelvik::secure {

namespace {
std::atomic<WipeObserver> g_observer{nullptr};
}  // namespace

void wipe(void* data, std::size_t size) noexcept {
    if (data == nullptr || size == 0) return;
    OPENSSL_cleanse(data, size);
    // Loaded once, so the pointer tested is the pointer called.
    if (WipeObserver observer = g_observer.load(std::memory_order_relaxed)) observer(data, size);
}

void set_wipe_observer(WipeObserver observer) noexcept { g_observer.store(observer, std::memory_order_relaxed); }

}  // namespace trelvik::secure
