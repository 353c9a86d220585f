// The per-user data directory of the application, where the display preferences
// live. (QELT_DATA_DIR moves only the backend's store: it goes to the backend as
// "--data-dir".)
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace trelvik {

// What the lookup reads of the environment; passed in so tests need no real home.
struct DataDirEnvironment {
    std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
    std::optional<std::string> home;           // HOME, else the passwd entry
    std::filesystem::path private_root;        // where the home-less fallback lives
};

DataDirEnvironment current_data_dir_environment();

// $XDG_DATA_HOME/TrelvikProNative (when that is an absolute path),
// else ~/.local/share/TrelvikProNative. Without a home: a directory of this user
// only (0700, owned by us, not a link), created under `private_root`; never a
// shared temporary directory itself. Returns nothing when no such directory can
// be had, so the caller can refuse instead of writing somewhere others can read.
std::optional<std::filesystem::path> find_data_dir(const DataDirEnvironment& env);

// Makes sure `dir` is a real directory owned by this user with mode 0700,
// creating it when missing. False when it exists with another owner, is a link,
// or is not a directory.
bool ensure_private_dir(const std::filesystem::path& dir);

}  // namespace trelvik
