// The replaced global allocation functions behind lib/secure/wiping_heap.hpp. Heap
// blocks are wiped on release only on the threads (or in the processes) that asked
// for it: the UI thread of the application frees far more, and the values it holds
// secrets in are wiped one by one.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "lib/secure/wiping_heap.hpp"

namespace {

thread_local bool t_wipe_releases = false;
std::atomic<bool> g_wipe_releases{false};
std::atomic<trelvik::HeapReleaseObserver> g_release_observer{nullptr};

void* allocate(std::size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
    std::size_t alignment = static_cast<std::size_t>(align);
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (size == 0) size = 1;
    for (;;) {
        void* p = nullptr;
        if (::posix_memalign(&p, alignment, size) == 0) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* allocate_nothrow(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* allocate_aligned_nothrow(std::size_t size, std::align_val_t align) noexcept {
    try {
        return allocate_aligned(size, align);
    } catch (...) {
        return nullptr;
    }
}

// A large block is mostly its own mapping, and much of it may be reserve that was never
// written: its pages were never faulted in and hold nothing. Only the pages present in
// memory are wiped, so that releasing a buffer reserved for a whole document does not
// fault in (and zero) every page of its reserve. Pages moved to swap are not brought
// back to be wiped: overwriting them in memory would leave the swapped copy as it is.
void wipe_block(void* p, std::size_t size) noexcept {
    constexpr std::size_t kLarge = std::size_t{1} << 20;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* bytes = static_cast<unsigned char*>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + size) / page * page;
    if (size < kLarge || page == 0 || first >= last) {
        OPENSSL_cleanse(p, size);
        return;
    }
    OPENSSL_cleanse(bytes, first - start);
    OPENSSL_cleanse(reinterpret_cast<void*>(last), start + size - last);
    // No allocation here: the residency of up to 256 pages at a time, on the stack.
    unsigned char present[256];
    for (std::uintptr_t at = first; at < last;) {
        const std::size_t pages = std::min<std::size_t>((last - at) / page, sizeof present);
        void* chunk = reinterpret_cast<void*>(at);
        if (::mincore(chunk, pages * page, present) != 0) {
            OPENSSL_cleanse(chunk, pages * page);
        } else {
            for (std::size_t i = 0; i < pages; ++i)
                if (present[i] & 1) OPENSSL_cleanse(reinterpret_cast<void*>(at + i * page), page);
        }
        at += pages * page;
    }
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    if (t_wipe_releases || g_wipe_releases.load(std::memory_order_relaxed)) {
        const std::size_t size = ::malloc_usable_size(p);
        wipe_block(p, size);
        if (auto observer = g_release_observer.load(std::memory_order_relaxed)) observer(p, size);
    }
    std::free(p);
}

}  // namespace

namespace trelvik {

void wipe_heap_releases_on_this_thread() noexcept { t_wipe_releases = true; }
void wipe_heap_releases_everywhere() noexcept { g_wipe_releases.store(true, std::memory_order_relaxed); }
void set_heap_release_observer(HeapReleaseObserver observer) noexcept {
    g_release_observer.store(observer, std::memory_order_relaxed);
}

}  // namespace trelvik

// Weak, so that a test that watches releases can put its own in place.
#define TRELVIK_REPLACEABLE __attribute__((weak))

TRELVIK_REPLACEABLE void* operator new(std::size_t size) { return allocate(size); }
TRELVIK_REPLACEABLE void* operator new[](std::size_t size) { return allocate(size); }
TRELVIK_REPLACEABLE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size);
}
TRELVIK_REPLACEABLE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size);
}
TRELVIK_REPLACEABLE void* operator new(std::size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
TRELVIK_REPLACEABLE void* operator new[](std::size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
TRELVIK_REPLACEABLE void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate_aligned_nothrow(size, align);
}
TRELVIK_REPLACEABLE void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate_aligned_nothrow(size, align);
}

TRELVIK_REPLACEABLE void operator delete(void* p) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete[](void* p) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete(void* p, std::size_t) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete[](void* p, std::size_t) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete(void* p, std::align_val_t) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
TRELVIK_REPLACEABLE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
