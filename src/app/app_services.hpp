// What the App needs of the machine, passed in at construction so that the whole
// application state machine runs in tests with fakes: a clock, the clipboard,
// the backend starter, the file chooser and the system theme. run_app builds the
// real ones.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "link/backend_link.hpp"
#include "platform/clipboard.hpp"
#include "platform/clock.hpp"
#include "platform/file_dialogs.hpp"

namespace trelvik {

struct AppServices {
    std::filesystem::path data_dir;
    BackendSpawner spawn_backend;
    Clock* clock = nullptr;                                   // not owned; outlives the App
    Clipboard* clipboard = nullptr;                           // not owned; outlives the App
    std::function<bool()> system_dark = [] { return true; };  // unknown means dark
    FileDialogs choose_file = run_desktop_file_dialog;
    // Wakes the frame loop for a frame at once. The loop runs a frame at least
    // every 100 ms by itself, so timers and polls need no wake-up.
    std::function<void()> request_repaint = [] {};
};

}  // namespace trelvik
