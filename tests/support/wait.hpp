#pragma once
// Waiting in a test for something another thread or process brings about: the
// condition is asked again until it holds or the deadline has passed, so a busy
// machine only makes the wait longer, and no wait goes on without an end.
#include <algorithm>
#include <chrono>
#include <thread>

namespace trelvik::test {

using Clock = std::chrono::steady_clock;

// The moment `from_now` from now.
inline Clock::time_point deadline_in(Clock::duration from_now) { return Clock::now() + from_now; }

// Asks `ready` every `interval` until it holds or `deadline` has passed, however
// long `ready` itself takes; it is asked at least once. True when it held.
template <class Predicate>
bool wait_until(Clock::time_point deadline, Predicate&& ready,
                Clock::duration interval = std::chrono::milliseconds(20)) {
    for (;;) {
        if (ready()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min(interval, deadline - now));
    }
}

}  // namespace trelvik::test
