// The replaced global allocation functions behind lib/secure/wiping_heap.hpp. Heap
// blocks are wiped on release only on the threads (or in the processes) that asked
// for it: the UI thread of the application frees far more, and the values it holds
// secrets in are wiped one by one.
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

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

void release(void* p) noexcept {
    if (p == nullptr) return;
    if (t_wipe_releases || g_wipe_releases.load(std::memory_order_relaxed)) {
        const std::size_t size = ::malloc_usable_size(p);
        OPENSSL_cleanse(p, size);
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
