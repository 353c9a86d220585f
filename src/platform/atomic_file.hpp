// Replacing a small file so that a reader sees either the old or the new whole
// file: a temporary file beside it, created exclusively (no following of links,
// mode 0600, an unpredictable name), written, synced, then renamed over the target.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace trelvik {

// `prefix` names the temporary file ("{prefix}-{random}.tmp" in the target's
// folder). On failure the temporary file is removed and the target is untouched.
std::error_code replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                        const std::string& prefix);

inline bool write_file_atomically(const std::filesystem::path& target, std::string_view contents) {
    return !replace_file_atomically(target, contents, "." + target.filename().string());
}

}  // namespace trelvik
