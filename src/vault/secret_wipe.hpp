// Overwriting a secret text before its memory goes back to the allocator. JSON
// values that carry secrets are wiped with wipe_json (core/json_helpers.hpp).
#pragma once

#include <string>

namespace trelvik {

// Zeros every byte of the buffer up to its capacity, then empties the text.
void wipe_string(std::string& text) noexcept;

}  // namespace trelvik
