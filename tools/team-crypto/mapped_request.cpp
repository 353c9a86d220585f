#include "tools/team-crypto/mapped_request.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace trelvik::team_crypto {
namespace {

// The mapping a fault may hit; a signal handler knows only what it finds here.
std::atomic<std::uintptr_t> g_begin{0};
std::atomic<std::uintptr_t> g_end{0};  // page-aligned
std::atomic<std::uintptr_t> g_page{4096};
std::atomic<bool> g_cut{false};
struct sigaction g_previous {};

void on_bus_error(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t begin = g_begin.load(), end = g_end.load();
    if (at >= begin && at < end) {
        const std::uintptr_t from = at & ~(g_page.load() - 1);
        // mmap is a bare system call here, so it may run in a handler. The faulting read
        // is repeated on return and finds zeros.
        if (::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1,
                   0) != MAP_FAILED) {
            g_cut.store(true);
            return;
        }
    }
    // Not ours, or nothing to put there: the fault comes again and takes its old course.
    ::sigaction(SIGBUS, &g_previous, nullptr);
}

}  // namespace

MappedRequest::~MappedRequest() {
    if (map_ == nullptr) return;
    ::munmap(map_, map_size_);
    ::sigaction(SIGBUS, &g_previous, nullptr);
    g_begin.store(0);
    g_end.store(0);
}

bool MappedRequest::map(int fd, std::size_t limit) {
    if (map_ != nullptr || g_end.load() != 0) throw std::logic_error("one request is mapped at a time");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || info.st_size <= at || static_cast<std::uint64_t>(info.st_size - at) > limit) return false;
    const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    const off_t start = at / page * page;
    const auto size = static_cast<std::size_t>(info.st_size - start);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, start);
    if (map == MAP_FAILED) return false;
    map_ = map;
    map_size_ = size;
    fd_ = fd;
    end_ = info.st_size;
    bytes_ = {static_cast<const std::uint8_t*>(map) + (at - start), static_cast<std::size_t>(info.st_size - at)};
    const auto begin = reinterpret_cast<std::uintptr_t>(map);
    g_page.store(static_cast<std::uintptr_t>(page));
    g_begin.store(begin);
    g_end.store(begin + (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
                            static_cast<std::size_t>(page));
    g_cut.store(false);
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
    return true;
}

bool MappedRequest::cut() const noexcept {
    if (map_ == nullptr) return false;
    // A cut inside the last page leaves that page mapped, its lost bytes zeros, and
    // raises no fault: the file's size tells.
    struct stat info {};
    return g_cut.load() || ::fstat(fd_, &info) != 0 || info.st_size < end_;
}

void MappedRequest::release() noexcept {
    if (map_ != nullptr) ::madvise(map_, map_size_, MADV_DONTNEED);
}

void MappedRequest::release_before(const std::uint8_t* at) noexcept {
    const auto* begin = static_cast<const std::uint8_t*>(map_);
    // Only the map's own pages: a byte elsewhere (a text the request reader unescaped)
    // says nothing about them.
    if (map_ == nullptr || at < begin || at > begin + map_size_) return;
    const auto before = static_cast<std::size_t>(at - begin);
    const std::size_t whole = before / g_page.load() * g_page.load();
    if (whole > 0) ::madvise(map_, whole, MADV_DONTNEED);
}

}  // namespace trelvik::team_crypto
