// The desktop's light/dark preference, read from the desktop portal's
// "color-scheme" setting over the session bus and followed while the program
// runs. Without a portal (or with "no preference") the theme is unknown, which
// the application treats as dark.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace trelvik {

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
bool dark_from_color_scheme(std::optional<std::uint32_t> scheme);

class SystemTheme {
public:
    // `on_change` runs on the watcher thread whenever the setting changes. Waits
    // briefly for the portal's first answer, so that the first frame already
    // has the desktop's theme; a slower answer arrives through `on_change`.
    explicit SystemTheme(std::function<void()> on_change = {});
    ~SystemTheme();
    SystemTheme(const SystemTheme&) = delete;
    SystemTheme& operator=(const SystemTheme&) = delete;

    // Never blocks: the latest known value.
    bool is_dark() const;

private:
    void watch();
    void first_read_done();

    std::function<void()> on_change_;
    std::atomic<int> scheme_{-1};  // -1: unknown
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable first_read_;
    bool first_read_done_ = false;
    std::thread thread_;
};

}  // namespace trelvik
