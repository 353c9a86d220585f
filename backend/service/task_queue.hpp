#pragma once
// The worker's queue: tasks run one at a time, in order within a lane, and a lane is
// taken only while every lane before it is empty. The timer's look after the store
// (compaction among it) and the release after a lock come first, then the
// application's requests, then what AI clients asked for; so neither the user's
// requests nor compaction ever wait behind the clients' work, however much is queued.
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace trelvik::backend {

enum class Lane { Upkeep, User, Clients };

class TaskQueue {
public:
    void push(Lane lane, std::function<void()> task);
    void close();
    // Runs tasks until the queue is closed and empty. A task that throws does not end it.
    void run();

private:
    bool empty() const;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::array<std::deque<std::function<void()>>, 3> lanes_;
    bool closed_ = false;
};

}  // namespace trelvik::backend
