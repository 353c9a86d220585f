// The backend's heap wipes what it releases, on every thread, as its main asks for.
// The check sees the block right before the allocator takes it back.
#include <gtest/gtest.h>

#include "lib/secure/wiping_heap.hpp"

#include <atomic>
#include <cstring>
#include <thread>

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

}  // namespace
