// Looks at one watched heap block at the moment it is freed, the last moment its
// bytes can be checked, to tell whether a secret was wiped before release. The
// hook replaces the program's array new and delete, so a test program includes
// this header in exactly one of its files.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace trelvik::testing {

inline bool all_zero(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] != '\0') return false;
    }
    return true;
}

inline const char* g_watched = nullptr;
inline std::size_t g_watched_size = 0;
inline int g_freed_zero = 0;
inline int g_freed_dirty = 0;
inline bool g_last_freed_was_zero = false;

// Watches the block of a text buffer, its terminator included, from now on.
template <class Text>
void watch(const Text& text) {
    g_watched = text.data();
    g_watched_size = text.capacity() + 1;
    g_freed_zero = g_freed_dirty = 0;
    g_last_freed_was_zero = false;
}

inline void stop_watching() { g_watched = nullptr; }

}  // namespace trelvik::testing

void operator delete[](void* p) noexcept {
    using namespace trelvik::testing;
    if (p && p == g_watched) {
        g_last_freed_was_zero = all_zero(static_cast<const char*>(p), g_watched_size);
        (g_last_freed_was_zero ? g_freed_zero : g_freed_dirty)++;
    }
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

void* operator new[](std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
