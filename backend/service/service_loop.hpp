#pragma once
// The process around the Backend: requests are read on the calling thread; "status",
// "lock" and "activity" are answered there at once, everything else runs in order on
// one worker thread, so the status keeps answering and a lock takes effect while
// scrypt, a large write or any other long method runs. Every lock - the "lock"
// request, the session watcher's "locked" and "sleep", the idle time, a passphrase
// changed by another process - is carried out on the thread that sees it. A timer
// checks the idle time and the key file, and has the worker look for changes by other
// processes. The loop ends, after the last queued request has been answered, when the
// input ends.
#include <filesystem>

#include "backend/service/backend.hpp"
#include "backend/service/output.hpp"

namespace trelvik::backend {

struct LoopOptions {
    std::filesystem::path session_watch;  // empty or missing: no operating-system lock monitoring
    std::chrono::milliseconds tick{1000};
};

int run_service(Backend& backend, int in_fd, Output& out, const LoopOptions& options);

}  // namespace trelvik::backend
