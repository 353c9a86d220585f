// Time as the application sees it: a monotonic instant for timers and the wall
// clock for dates. Passed in, so that tests move time themselves.
#pragma once

#include <chrono>
#include <cstdint>

namespace trelvik {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;                // monotonic
    virtual std::int64_t unix_seconds() = 0;  // wall clock
};

// The machine's clocks.
class SystemClock final : public Clock {
public:
    Instant now() override;
    std::int64_t unix_seconds() override;
};

}  // namespace trelvik
