#pragma once
// Backups of the older kind are read by the helper qelt-legacy-import: it is started
// with an argument vector (never through a shell), gets {"path", "password"} on its
// standard input and answers with the decrypted bytes or one line of error.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend::backup {

// Throws MethodError with the helper's message (or why it could not run).
secure::SecureBytes read_legacy_backup(const std::filesystem::path& tool, const std::string& path,
                                       std::string_view password);

}  // namespace trelvik::backend::backup
