#pragma once
// Runs the session watcher helper and reports its lines: "locked" and "sleep" lock
// the store; "ready" means the monitoring is connected. The helper ends when its
// standard input closes, which stop() does.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace trelvik::backend {

class SessionWatch {
public:
    using OnLine = std::function<void(std::string_view line)>;

    SessionWatch() = default;
    ~SessionWatch();
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

    // False when the program cannot be started (then nothing runs).
    bool start(const std::filesystem::path& program, OnLine on_line);
    void stop();

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::thread reader_;
};

}  // namespace trelvik::backend
