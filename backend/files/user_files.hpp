#pragma once
// Files the user picked in a dialog: reading one (a key to import, an attachment)
// and writing one (an export). Writing goes to an exclusive temporary file in the
// target folder that is renamed over the target, so a failed write never leaves a
// half-written file and never follows a link planted at the target's name.
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <sys/types.h>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

// Throws MethodError with a German text: missing, not a regular file, larger than max_bytes.
secure::SecureBytes read_user_file(const std::string& path, std::size_t max_bytes);
// At most the first max_bytes of such a file (all of a shorter one), so that a header
// can be checked before a large file is read whole. Throws MethodError as above.
secure::SecureBytes read_user_file_head(const std::string& path, std::size_t max_bytes);

// mode 0600 for anything secret, 0644 for public material. Throws MethodError. False
// when `stop` was requested before the file was in place: then the target is untouched,
// and a stop requested while it is put in place returns only after it is.
bool write_user_file(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode,
                     const std::stop_token& stop = {});

}  // namespace trelvik::backend
