// Stand-ins for the machine in the App benchmarks: a backend connection that hands
// over queued events and ignores requests, a clock that stands still, and no
// clipboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_services.hpp"

namespace trelvik::bench {

struct Queue final : BackendConnection {
    std::vector<BackendEvent>* waiting;
    explicit Queue(std::vector<BackendEvent>* w) : waiting(w) {}
    void send(BackendRequest) override {}
    std::vector<BackendEvent> drain_events() override { return std::exchange(*waiting, {}); }
};

struct StillClock final : Clock {
    Instant t{std::chrono::hours(1)};
    Instant now() override { return t; }
    std::int64_t unix_seconds() override { return 0; }
};

struct NoClipboard final : Clipboard {
    void set_text(const std::string&) override {}
    std::optional<std::string> get_text() override { return std::nullopt; }
};

}  // namespace trelvik::bench
