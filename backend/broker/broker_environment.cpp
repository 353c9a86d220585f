/*
 * Builds the broker's options at start-up without ever failing: a missing or unusable setting
 * simply leaves the field as BrokerOptions or an empty path has it.
 */
#include "backend/broker/broker_environment.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "backend/test_hooks.hpp"

namespace trelvik::backend {

BrokerOptions broker_options_from_environment(const std::filesystem::path& data_dir) {
    BrokerOptions options;
    options.data_dir = data_dir;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && dir[0] == '/') options.runtime_dir = dir;
    std::error_code ec;
    // The error_code overload does not throw; if the link cannot be read, program is empty.
    options.program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (const char* file = test_hook("TRELVIK_BROKER_CLOCK_FILE"); file != nullptr && file[0] != '\0') {
        std::filesystem::path path = file;
        // Reads the file anew on each call, so a test can move the time while the broker runs.
        options.clock = [path] {
            std::ifstream in(path);
            long long seconds = 0;
            if (in >> seconds) return static_cast<std::int64_t>(seconds);
            return static_cast<std::int64_t>(std::time(nullptr));
        };
    }
    return options;
}

}  // namespace trelvik::backend
