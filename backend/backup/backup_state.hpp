#pragma once
// What the backend keeps about backups between requests: the preview a restore may
// still use, and when a failed automatic backup is tried again. Worker thread only;
// the error text the status shows lives in the Backend, which any thread reads.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "backend/json.hpp"

namespace trelvik::backend::backup {

struct PendingRestore {
    Json id;
    Json document;  // as the restore writes it
    std::chrono::steady_clock::time_point expires;
    // The session it was opened in: a lock drops it, as the application drops its
    // preview, and with it the secrets of the opened store.
    std::stop_token session;
};

struct BackupState {
    std::optional<PendingRestore> pending;
    // After a failed automatic backup: not again before this time, unless the plan's
    // folder changed (the user may just have mended it).
    std::chrono::system_clock::time_point retry_after{};
    std::string failed_directory;
};

}  // namespace trelvik::backend::backup
