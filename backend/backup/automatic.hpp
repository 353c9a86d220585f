#pragma once
// Writing full backups: the one a user asks for and the automatic ones of the backup
// plan (settings "backupDirectory", "backupPassphrase", "backupHours",
// "backupRetention"), which run while the store is unlocked, keep the newest
// "backupRetention" files and report a failure in the status until one succeeds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {
class Backend;
}

namespace trelvik::backend::backup {

struct Plan {
    std::filesystem::path directory;
    secure::SecureString passphrase;
    std::int64_t hours = 24;
    std::int64_t retention = 10;
};

// nullopt while automatic backups are off (no folder, or no passphrase).
std::optional<Plan> plan_of(const Json& settings);

// "Trelvik-Sicherung-20261217-081500-123.qvbackup" (UTC): names sort as the times do.
std::string automatic_file_name(std::chrono::system_clock::time_point at);
bool is_automatic_file_name(std::string_view name);
// The automatic backups in dir beyond the newest `retention` ones, oldest first.
std::vector<std::filesystem::path> outdated_backups(const std::filesystem::path& dir, std::int64_t retention);

// A time as the settings show it ("17.12.2026 08:15", local time).
std::string display_time(std::chrono::system_clock::time_point at);

// Writes a backup of the unlocked store to path under passphrase and notes it as the
// last backup. Throws MethodError (or StoreError) with the text the user reads; the
// store is left as it was.
// A lock (stop) before the file is written leaves no file and no change.
void write_backup(Backend& backend, const std::string& path, std::string_view passphrase, const std::stop_token& stop);

// Timer: runs the automatic backup when it is due (the caller holds the store's lock).
void run_due_backup(Backend& backend);
// "retry-backup": runs it now; throws MethodError when it fails again.
void run_backup_now(Backend& backend, const std::stop_token& stop);

}  // namespace trelvik::backend::backup
