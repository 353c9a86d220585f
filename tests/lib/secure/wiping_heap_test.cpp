// A thread that asked for it gets every released heap block wiped. The check sees a
// block at the last moment it is still allocated, right before the allocator takes it
// back, so no freed memory is ever read.
#include "lib/secure/wiping_heap.hpp"

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What the heap showed of the watched block; written by the observer, which must
// not allocate.
std::atomic<const void*> g_watched{nullptr};
bool g_seen = false;
bool g_zero = false;
std::size_t g_size = 0;

void observe(const void* block, std::size_t size) {
    if (block != g_watched.load()) return;
    g_seen = true;
    g_size = size;
    g_zero = true;
    for (std::size_t i = 0; i < size; ++i) g_zero = g_zero && static_cast<const char*>(block)[i] == 0;
}

void watch(const void* block) {
    g_seen = g_zero = false;
    g_size = 0;
    g_watched = block;
}

class WipingHeap : public ::testing::Test {
protected:
    void SetUp() override { trelvik::set_heap_release_observer(observe); }
    void TearDown() override {
        trelvik::set_heap_release_observer(nullptr);
        g_watched = nullptr;
    }
};

// Runs `body` on a thread of its own that wipes what it releases, as the backend line
// threads do.
template <typename F>
void on_wiping_thread(F body) {
    std::thread thread([&] {
        trelvik::wipe_heap_releases_on_this_thread();
        body();
    });
    thread.join();
}

struct Release {
    const char* name;
    std::function<char*()> allocate;
    std::function<void(char*)> release;
};

TEST_F(WipingHeap, ReleasedBlocksAreWipedWhole) {
    constexpr std::size_t kSize = 160;
    const std::vector<Release> kinds = {
        {"new[]", [] { return new char[kSize]; }, [](char* p) { delete[] p; }},
        {"operator new", [] { return static_cast<char*>(::operator new(kSize)); },
         [](char* p) { ::operator delete(p, kSize); }},
        {"aligned", [] { return static_cast<char*>(::operator new(kSize, std::align_val_t(64))); },
         [](char* p) { ::operator delete(p, std::align_val_t(64)); }},
        {"nothrow", [] { return static_cast<char*>(::operator new(kSize, std::nothrow)); },
         [](char* p) { ::operator delete(p, std::nothrow); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        on_wiping_thread([&] {
            char* block = kind.allocate();
            std::memset(block, 'S', kSize);
            watch(block);
            kind.release(block);
        });
        EXPECT_TRUE(g_seen);
        EXPECT_GE(g_size, kSize);  // the whole usable block, not just what was asked for
        EXPECT_TRUE(g_zero);
    }
}

TEST_F(WipingHeap, AGrowingTextLeavesNoCopyBehind) {
    on_wiping_thread([&] {
        std::string text(100, 'S');
        watch(text.data());
        text.append(1000, 'x');  // moves to a larger block and releases the old one
    });
    EXPECT_TRUE(g_seen);
    EXPECT_TRUE(g_zero);
}

TEST_F(WipingHeap, OtherThreadsReleaseWithoutWiping) {
    // The UI thread frees far more than any other and wipes its secrets one by one.
    char* block = new char[64];
    watch(block);
    delete[] block;
    EXPECT_FALSE(g_seen);
}

}  // namespace
