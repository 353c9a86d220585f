#pragma once
// The process around the Backend: requests are read on the calling thread; "status"
// is answered there at once, everything else runs in order on one worker thread, so
// the status keeps answering while scrypt or a large write runs. A timer drives the
// idle lock and the check for changes by other processes. The loop ends, after the
// last queued request has been answered, when the input ends.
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
