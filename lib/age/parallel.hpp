#pragma once
// Splits independent work (payload chunks, Base64 segments) over a few threads.
// Large payloads are where the tools spend their time, and every chunk stands alone.
#include <cstddef>
#include <functional>

namespace trelvik::age {

// [0, count) cut into `slices` contiguous slices, one per thread.
struct SlicePlan {
    std::size_t count = 0;
    std::size_t slices = 1;
    std::size_t begin(std::size_t slice) const { return count * slice / slices; }
    std::size_t end(std::size_t slice) const { return count * (slice + 1) / slices; }
};

// At most max_threads slices (and no more than the machine's cores), none smaller
// than min_per_thread items unless there is only one.
SlicePlan plan_slices(std::size_t count, std::size_t min_per_thread, std::size_t max_threads = 8);

// Calls work(slice, begin, end) for every slice, each on its own thread (the first
// on the caller's); returns once all are done and rethrows the first exception.
void run_slices(const SlicePlan& plan, const std::function<void(std::size_t, std::size_t, std::size_t)>& work);

inline void parallel_slices(std::size_t count, std::size_t min_per_thread,
                            const std::function<void(std::size_t begin, std::size_t end)>& work) {
    run_slices(plan_slices(count, min_per_thread), [&](std::size_t, std::size_t b, std::size_t e) { work(b, e); });
}

}  // namespace trelvik::age
