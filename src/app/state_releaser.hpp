// Freeing a large workspace tree costs more than a frame, so a worker of the App
// frees the replaced one. Its records may hold secrets: the worker wipes every heap
// block it releases, keys and short strings inside the nodes included.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "link/record_texts.hpp"

namespace trelvik {

class StateReleaser {
public:
    StateReleaser() = default;
    StateReleaser(const StateReleaser&) = delete;
    StateReleaser& operator=(const StateReleaser&) = delete;
    // Frees what is still pending, then ends the worker.
    ~StateReleaser();

    // Hands the tree to the worker, started with the first; without a worker it is
    // wiped here.
    void release(StateHandback old);

private:
    bool start_worker();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<StateHandback> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace trelvik
