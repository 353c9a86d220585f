/*
 * Reads the two system clocks afresh on each call, keeping no state.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace trelvik {

Instant SystemClock::now() { return std::chrono::steady_clock::now(); }

std::int64_t SystemClock::unix_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace trelvik
