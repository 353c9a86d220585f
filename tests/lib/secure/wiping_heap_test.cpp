// A thread that asked for it gets every released heap block wiped. Reads each
// released block once, right after the release, while the allocator keeps it
// cached and unchanged past its first bytes (which it may reuse for its own links).
#include "lib/secure/wiping_heap.hpp"

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs `body` on a thread of its own that wipes what it releases, as the
// backend line threads do.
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

TEST(WipingHeap, ReleasedBlocksHoldNoOldBytes) {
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
        char seen[kSize] = {};  // on the stack: reading must not allocate
        on_wiping_thread([&] {
            char* block = kind.allocate();
            std::memset(block, 'S', kSize);
            volatile char* view = block;
            kind.release(block);
            for (std::size_t i = 32; i < kSize; ++i) seen[i] = view[i];
        });
        for (std::size_t i = 32; i < kSize; ++i) EXPECT_NE(seen[i], 'S') << i;
    }
}

TEST(WipingHeap, AGrowingTextLeavesNoCopyBehind) {
    char seen[100] = {};
    on_wiping_thread([&] {
        std::string text(100, 'S');
        volatile const char* old = text.data();
        text.append(1000, 'x');  // moves to a larger block and releases the old one
        for (std::size_t i = 32; i < 100; ++i) seen[i] = old[i];
    });
    for (std::size_t i = 32; i < 100; ++i) EXPECT_NE(seen[i], 'S') << i;
}

}  // namespace
