/*
 * Finds the per-user data folder in two steps: the environment is gathered into a plain struct,
 * then the lookup tries its entries in order and takes the first usable one. Only the fallback
 * without a home is created and checked on disk here; the other two paths are returned untested.
 */
#include "platform/data_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvik {
namespace {

constexpr const char* kAppFolder = "TrelvikProNative";

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> passwd_home() {
    struct passwd pw {};
    struct passwd* result = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    if (pw.pw_dir == nullptr || pw.pw_dir[0] == '\0') return std::nullopt;
    return std::string(pw.pw_dir);
}

}  // namespace

DataDirEnvironment current_data_dir_environment() {
    DataDirEnvironment env;
    env.xdg_data_home = env_value("XDG_DATA_HOME");
    env.home = env_value("HOME");
    // An empty HOME counts as missing, so the passwd entry gets its turn.
    if (!env.home || env.home->empty()) env.home = passwd_home();
    // XDG_RUNTIME_DIR is per user and 0700 by definition; the system temporary
    // folder is only the parent of our own private folder, never used itself.
    auto runtime = env_value("XDG_RUNTIME_DIR");
    env.private_root =
        runtime && !runtime->empty() ? std::filesystem::path(*runtime) : std::filesystem::temp_directory_path();
    return env;
}

bool ensure_private_dir(const std::filesystem::path& dir) {
    // An existing entry is no failure yet: the checks below decide whether it will do.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a link, so a link to a directory fails the S_ISDIR test.
    if (lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    // Any group or other bit refuses the folder: 0750 leaves 0050, while 0700 leaves 0.
    if ((st.st_mode & 0077) != 0) return false;
    return true;
}

std::optional<std::filesystem::path> find_data_dir(const DataDirEnvironment& env) {
    if (env.xdg_data_home && !env.xdg_data_home->empty() && (*env.xdg_data_home)[0] == '/') {
        return std::filesystem::path(*env.xdg_data_home) / kAppFolder;
    }
    if (env.home && !env.home->empty()) {
        return std::filesystem::path(*env.home) / ".local" / "share" / kAppFolder;
    }
    // The user id in the name keeps users apart when the parent is shared.
    const auto dir = env.private_root / ("TrelvikProNative-" + std::to_string(geteuid()));
    if (!ensure_private_dir(dir)) return std::nullopt;
    return dir;
}

}  // namespace trelvik
