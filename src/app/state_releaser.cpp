/*
 * Passes replaced state trees to one worker thread that frees them. release queues under the mutex
 * and wakes the worker, which takes the whole queue at once and destroys it outside the lock.
 */
#include "app/state_releaser.hpp"

#include <utility>

#include "lib/secure/wipe_json.hpp"
#include "lib/secure/wiping_heap.hpp"

namespace trelvik {

void StateReleaser::release(StateHandback old) {
    {
        std::lock_guard lock(mutex_);
        // Called with the mutex held, so two callers can't both start a worker.
        if (start_worker()) {
            pending_.push_back(std::move(old));
            wake_.notify_one();
            return;
        }
    }
    // Without a worker the tree is wiped here, as it would be there; its texts wipe
    // their block as they go.
    secure::wipe_json(old.tree);
}

StateReleaser::~StateReleaser() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

bool StateReleaser::start_worker() {
    if (worker_.joinable()) return true;
    try {
        worker_ = std::thread([this] { run(); });
        return true;
    } catch (...) {
        return false;
    }
}

void StateReleaser::run() {
    wipe_heap_releases_on_this_thread();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // An empty queue here means stopping_ is set. Pending trees are taken first even then, so
        // the destructor's join waits until they are freed.
        if (pending_.empty()) return;
        std::vector<StateHandback> batch;
        batch.swap(pending_);
        lock.unlock();
        // The costly part runs unlocked, so release doesn't wait for it.
        batch.clear();
        lock.lock();
    }
}

}  // namespace trelvik
