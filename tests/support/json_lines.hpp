#pragma once
// The JSON-lines side of a peer program the tests drive over pipes: what it writes
// is read on a thread of its own and kept, one parsed value a line (a line that is
// not JSON is kept as a discarded value), and the tests wait for the line they need.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik::test {

class JsonLineReader {
public:
    // Takes the reading end of the pipe over and starts reading it.
    explicit JsonLineReader(int fd);
    // Waits until the writer has ended (the caller ends it first), then closes the pipe.
    ~JsonLineReader();
    JsonLineReader(const JsonLineReader&) = delete;
    JsonLineReader& operator=(const JsonLineReader&) = delete;

    // The first line read that `match` accepts; null when the pipe ended or the
    // time ran out without one.
    trelvik::Json wait_for(const std::function<bool(const trelvik::Json&)>& match, std::chrono::milliseconds timeout);
    // Every line read so far.
    std::vector<trelvik::Json> lines() const;
    // Waits until the writer has ended.
    void join();

private:
    void read_loop();

    int fd_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<trelvik::Json> lines_;
    bool ended_ = false;
    std::thread thread_;
};

// Writes all of `bytes` to the pipe; false when the reader is gone.
bool write_all(int fd, std::string_view bytes);

}  // namespace trelvik::test
