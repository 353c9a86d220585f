/*
 * Runs a watcher thread that keeps the desktop's color scheme in one atomic integer, which
 * is_dark() turns into a yes or no without touching the bus. watch() owns the bus connection: it
 * subscribes to changes, reads the current value once, then pumps messages until the destructor
 * sets stop_. The signal callback writes only to a local of watch(); the loop there publishes the
 * value to scheme_ and calls on_change_. The mutex and condition variable serve only the
 * constructor's wait for the first read.
 */
#include "platform/system_theme.hpp"

#include <chrono>
#include <cstring>
#include <systemd/sd-bus.h>

namespace trelvik {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// How long the start waits for the portal; the portal answers in milliseconds
// when it runs, and a missing bus or portal fails at once.
constexpr auto kFirstReadWait = std::chrono::milliseconds(500);

// Reads a "u" that may sit inside one or two variants (Read wraps it twice).
int read_scheme_value(sd_bus_message* m) {
    // Three rounds cover two wrappers and the number: for a "u" inside two variants, depths 0 and
    // 1 enter a variant and depth 2 reads the value. Deeper nesting or another type gives -1.
    for (int depth = 0; depth < 3; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return -1;
        if (type == SD_BUS_TYPE_UINT32) {
            std::uint32_t value = 0;
            if (sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &value) < 0) return -1;
            // A number above 2 counts as no preference: 2 stays 2, 7 becomes 0.
            return value <= 2 ? static_cast<int>(value) : 0;
        }
        if (type != SD_BUS_TYPE_VARIANT) return -1;
        if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0) return -1;
    }
    return -1;
}

int on_setting_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* ns = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return 0;
    if (std::strcmp(ns, kNamespace) != 0 || std::strcmp(key, kKey) != 0) return 0;
    auto* out = static_cast<int*>(userdata);
    *out = read_scheme_value(m);
    return 0;
}

}  // namespace

bool dark_from_color_scheme(std::optional<std::uint32_t> scheme) { return !(scheme && *scheme == 2); }

SystemTheme::SystemTheme(std::function<void()> on_change) : on_change_(std::move(on_change)) {
    thread_ = std::thread([this] { watch(); });
    std::unique_lock lock(mutex_);
    first_read_.wait_for(lock, kFirstReadWait, [this] { return first_read_done_; });
}

void SystemTheme::first_read_done() {
    std::lock_guard lock(mutex_);
    first_read_done_ = true;
    first_read_.notify_all();
}

SystemTheme::~SystemTheme() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool SystemTheme::is_dark() const {
    const int scheme = scheme_.load();
    return dark_from_color_scheme(scheme < 0 ? std::nullopt : std::optional<std::uint32_t>(scheme));
}

void SystemTheme::watch() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        // Without this the constructor would sit out its whole wait although no answer can come.
        first_read_done();
        return;
    }
    // Listening before the first read, so that no change between the two is lost.
    int changed = -2;
    sd_bus_slot* slot = nullptr;
    const bool listening = sd_bus_match_signal(bus, &slot, kPortalName, kPortalPath, kSettings, "SettingChanged",
                                               on_setting_changed, &changed) >= 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Bounded, so a hung portal cannot keep the program from closing.
    sd_bus_set_method_call_timeout(bus, 2'000'000);
    if (sd_bus_call_method(bus, kPortalName, kPortalPath, kSettings, "Read", &error, &reply, "ss", kNamespace, kKey) >=
        0) {
        // Stored before first_read_done(), so a constructor released by it already sees the value.
        // The callback can therefore run while the constructor is still waiting.
        scheme_ = read_scheme_value(reply);
        if (on_change_) on_change_();
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    first_read_done();

    if (listening) {
        while (!stop_) {
            const int r = sd_bus_process(bus, nullptr);
            if (r < 0) break;
            // -2 means no signal is pending; -1 is taken, as it stands for an unreadable value.
            if (changed != -2) {
                scheme_ = changed;
                changed = -2;
                if (on_change_) on_change_();
            }
            if (r > 0) continue;
            // Nothing wakes this wait when stop_ is set, so its 200 ms limit is what lets the
            // destructor's join return soon.
            if (sd_bus_wait(bus, 200'000) < 0) break;
        }
    }
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
}

}  // namespace trelvik
