/*
 * Keeps one queue per lane under a single mutex; run() takes the front task of the first lane that
 * has one and calls it outside the lock, so a running task may itself push() more work.
 */
#include "backend/service/task_queue.hpp"

namespace trelvik::backend {

void TaskQueue::push(Lane lane, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        lanes_[static_cast<std::size_t>(lane)].push_back(std::move(task));
    }
    cv_.notify_one();
}

void TaskQueue::close() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

void TaskQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> guard(mutex_);
            // The condition is tested under the lock before sleeping, so a push() or close() that
            // came earlier is not missed.
            cv_.wait(guard, [&] { return closed_ || !empty(); });
            // Empty at this point means closed; tasks still queued at close() are run first.
            if (empty()) return;
            for (auto& lane : lanes_) {
                if (lane.empty()) continue;
                task = std::move(lane.front());
                lane.pop_front();
                break;
            }
        }
        try {
            task();
        } catch (...) {
            // A failed timer or lock task must not end the worker; the next tick retries.
        }
    }
}

bool TaskQueue::empty() const {
    for (const auto& lane : lanes_)
        if (!lane.empty()) return false;
    return true;
}

}  // namespace trelvik::backend
