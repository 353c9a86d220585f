#pragma once
// Unpredictable names for temporary files, from the system's secure random source.
// A guessable name would let another local user plant a file or link there first;
// the exclusive create refuses that, but only an unpredictable name keeps the write
// from failing on purpose.
#include <cstddef>
#include <optional>
#include <string>

namespace trelvik::files {

// 2 * bytes lowercase hex digits; nullopt when the random source fails (no fallback:
// a predictable name is worse than a refused write).
std::optional<std::string> random_hex(std::size_t bytes = 8);

}  // namespace trelvik::files
