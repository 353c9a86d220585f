// What the App needs of the machine, passed in at construction so that the whole
// application state machine runs in tests with fakes: a clock, the clipboard,
// the backend starter and the system theme. run_app builds the real ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/backend_link.hpp"

namespace trelvik {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;               // monotonic
    virtual std::int64_t unix_seconds() = 0;  // wall clock
};

// The system clipboard, plain text only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(const std::string& text) = 0;
    virtual std::optional<std::string> get_text() = 0;
    // Like set_text, for clipboards that can refuse: the reason, or none on success.
    virtual std::optional<std::string> try_set_text(const std::string& text) {
        set_text(text);
        return std::nullopt;
    }
};

struct AppServices {
    std::filesystem::path data_dir;
    BackendSpawner spawn_backend;
    Clock* clock = nullptr;          // not owned; outlives the App
    Clipboard* clipboard = nullptr;  // not owned; outlives the App
    std::function<bool()> system_dark = [] { return true; };  // unknown means dark
    // Wakes the frame loop for a frame at once. The loop runs a frame at least
    // every 100 ms by itself, so timers and polls need no wake-up.
    std::function<void()> request_repaint = [] {};
};

}  // namespace trelvik
