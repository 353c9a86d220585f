/*
 * Cuts a count of items into contiguous slices and runs a callback on each, the first on the
 * caller's thread. All threads are joined before a caught exception is passed on, so the
 * callback's captured references stay valid while it runs.
 */
#include "lib/age/parallel.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace trelvik::age {

SlicePlan plan_slices(std::size_t count, std::size_t min_per_thread, std::size_t max_threads) {
    std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    // 100 items at 16 per thread allow 6 slices; 10 items give 0, which is raised to 1.
    std::size_t by_size = std::max<std::size_t>(1, count / std::max<std::size_t>(1, min_per_thread));
    return SlicePlan{count, std::max<std::size_t>(1, std::min({max_threads, cores, by_size}))};
}

void run_slices(const SlicePlan& plan, const std::function<void(std::size_t, std::size_t, std::size_t)>& work) {
    if (plan.count == 0) return;
    // One slot per slice needs no lock. Exceptions are caught inside the slice because one leaving
    // a thread's function would call std::terminate.
    std::vector<std::exception_ptr> errors(plan.slices);
    auto slice = [&](std::size_t t) {
        try {
            work(t, plan.begin(t), plan.end(t));
        } catch (...) {
            errors[t] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(plan.slices);
    for (std::size_t t = 1; t < plan.slices; ++t) {
        try {
            pool.emplace_back(slice, t);
        } catch (...) {
            slice(t);  // no thread to be had: that slice runs here instead
        }
    }
    slice(0);
    for (auto& th : pool) th.join();
    for (auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace trelvik::age
