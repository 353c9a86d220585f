/*
 * Builds the store's path from XDG_DATA_HOME, else HOME, else the user database; it is only
 * composed, neither created nor checked.
 */
#include "backend/data_dir.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace trelvik::backend {

std::optional<std::filesystem::path> default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG specification has relative paths ignored, so such a value falls through to HOME.
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "TrelvikProNative";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* pw = ::getpwuid(::getuid());
        home = (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') ? pw->pw_dir : nullptr;
    }
    if (home == nullptr) return std::nullopt;
    return std::filesystem::path(home) / ".local" / "share" / "TrelvikProNative";
}

}  // namespace trelvik::backend
