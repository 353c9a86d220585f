// The program's allocation functions. A 40 MB request passes through several
// buffers of tens of megabytes; faulting them in 4 KiB pages costs more than all
// the cryptography, so blocks that large ask the kernel for huge pages before
// their first touch (glibc maps such blocks fresh and leaves them untouched).
#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kLargeBlock = 8u << 20;

void* allocate(std::size_t n) {
    if (n >= kLargeBlock) {
        // Whole huge pages from the first byte to the last: a block that began or ended
        // inside one would fault its edges in 4 KiB pages, hundreds of them.
        const std::size_t whole = (n + kHugePage - 1) & ~(kHugePage - 1);
        void* p = std::aligned_alloc(kHugePage, whole);
        if (p == nullptr) throw std::bad_alloc();
        ::madvise(p, whole, MADV_HUGEPAGE);  // advice only
        return p;
    }
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
