// The backend's heap wipes what it releases, on every thread, as its main asks for.
// The check sees the block right before the allocator takes it back.
#include <gtest/gtest.h>

#include "lib/secure/wiping_heap.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<const void*> g_watched{nullptr};
std::atomic<bool> g_wiped{false};

void observe(const void* block, std::size_t size) {
    if (block != g_watched.load()) return;
    bool zero = size > 0;
    for (std::size_t i = 0; i < size; ++i) zero = zero && static_cast<const char*>(block)[i] == 0;
    g_wiped = zero;
}

TEST(WipingHeap, ReleasedBlocksAreWipedOnEveryThread) {
    trelvik::wipe_heap_releases_everywhere();
    trelvik::set_heap_release_observer(observe);
    auto release_watched = [] {
        auto* block = new char[96];
        std::memset(block, 'S', 96);
        g_wiped = false;
        g_watched = block;
        delete[] block;
        return g_wiped.load();
    };
    EXPECT_TRUE(release_watched());
    bool on_other_thread = false;
    std::thread([&] { on_other_thread = release_watched(); }).join();
    EXPECT_TRUE(on_other_thread);
    trelvik::set_heap_release_observer(nullptr);
}

// A large block whose reserve was never written: what was written is wiped, and the
// untouched pages are not faulted in to be cleared (they hold nothing).
std::atomic<int> g_untouched_present{-1};
std::atomic<std::uintptr_t> g_probe{0};

void observe_large(const void* block, std::size_t size) {
    if (block != g_watched.load()) return;
    const auto* bytes = static_cast<const char*>(block);
    bool zero = true;
    for (std::size_t i = 0; i < 65536; ++i) zero = zero && bytes[i] == 0;
    // Residency of one page deep inside the untouched reserve, looked at before reading it.
    unsigned char present = 0;
    void* page = reinterpret_cast<void*>(g_probe.load());
    g_untouched_present =
        ::mincore(page, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), &present) == 0 ? (present & 1) : -1;
    for (std::size_t i = size - 4096; i < size; ++i) zero = zero && bytes[i] == 0;
    g_wiped = zero;
}

TEST(WipingHeap, ALargeBlockIsWipedWhereItWasWrittenOnly) {
    trelvik::wipe_heap_releases_everywhere();
    trelvik::set_heap_release_observer(observe_large);
    constexpr std::size_t kSize = 32u << 20;
    auto* block = new char[kSize];
    std::memset(block, 'S', 65536);
    std::memset(block + kSize - 4096, 'S', 4096);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    g_probe = (reinterpret_cast<std::uintptr_t>(block) + kSize / 2) / page * page;
    g_wiped = false;
    g_watched = block;
    delete[] block;
    trelvik::set_heap_release_observer(nullptr);
    EXPECT_TRUE(g_wiped.load());
    EXPECT_EQ(g_untouched_present.load(), 0);
}

}  // namespace
