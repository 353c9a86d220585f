#pragma once
// Where the store lives when no "--data-dir" is given.
#include <filesystem>
#include <optional>

namespace trelvik::backend {

// $XDG_DATA_HOME/TrelvikProNative, else ~/.local/share/TrelvikProNative (the home from
// $HOME or the user database); nullopt when the user has no home at all.
std::optional<std::filesystem::path> default_data_dir();

}  // namespace trelvik::backend
