#include "platform/system_theme.hpp"
#include "tests/support/temp_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace trelvik {
namespace {

namespace fs = std::filesystem;

TEST(SystemTheme, UnknownOrNoPreferenceMeansDark) {
    EXPECT_TRUE(dark_from_color_scheme(std::nullopt));
    EXPECT_TRUE(dark_from_color_scheme(0));
    EXPECT_TRUE(dark_from_color_scheme(1));
    EXPECT_FALSE(dark_from_color_scheme(2));
}

template <typename F>
bool eventually(F ready) {
    for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return ready();
}

// A session bus of the test's own (dbus-daemon on a socket in a private folder).
class PrivateBus {
public:
    PrivateBus() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string program = "dbus-daemon", session = "--session", nofork = "--nofork", print = "--print-address=1",
                    listen = "--address=unix:path=" + (dir_ / "bus").string();
        char* argv[] = {program.data(), session.data(), nofork.data(), print.data(), listen.data(), nullptr};
        if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        close(out[0]);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
    pid_t pid_ = -1;
    std::string address_;
};

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

// The desktop portal's Settings interface: "Read" answers the colour scheme,
// and queued changes go out as "SettingChanged" signals.
class FakePortal {
public:
    // `double_variant`: Read wraps the value twice, as the portal does.
    FakePortal(const std::string& address, std::uint32_t scheme, bool double_variant)
        : scheme_(scheme), double_variant_(double_variant) {
        if (sd_bus_new(&bus_) < 0) return;
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) return;
        sd_bus_add_object(bus_, &slot_, kPath, &FakePortal::on_call, this);
        ready_ = sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) >= 0;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePortal() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }

    void change(const char* ns, const char* key, std::uint32_t value) {
        std::lock_guard lock(mutex_);
        queued_.emplace_back(ns, key, value);
    }

private:
    static int on_call(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakePortal*>(userdata);
        if (!sd_bus_message_is_method_call(m, kSettings, "Read")) return 0;
        const char* ns = nullptr;
        const char* key = nullptr;
        if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return -EINVAL;
        if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
            return sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.NotFound", "no such setting");
        }
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(m, &reply);
        if (self->double_variant_) {
            sd_bus_message_open_container(reply, 'v', "v");
            sd_bus_message_append(reply, "v", "u", self->scheme_);
            sd_bus_message_close_container(reply);
        } else {
            sd_bus_message_append(reply, "v", "u", self->scheme_);
        }
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }

    void serve() {
        while (!stop_) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            std::vector<std::tuple<std::string, std::string, std::uint32_t>> changes;
            {
                std::lock_guard lock(mutex_);
                changes.swap(queued_);
            }
            for (const auto& [ns, key, value] : changes) {
                sd_bus_emit_signal(bus_, kPath, kSettings, "SettingChanged", "ssv", ns.c_str(), key.c_str(), "u",
                                   value);
            }
            sd_bus_flush(bus_);
            sd_bus_wait(bus_, 20'000);
        }
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::uint32_t scheme_;
    bool double_variant_;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> queued_;
    std::thread thread_;
};

// Points the session bus at `address` for one test and puts the old value back.
class SessionBusAddress {
public:
    explicit SessionBusAddress(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBusAddress() {
        if (previous_) {
            setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

private:
    std::optional<std::string> previous_;
};

TEST(SystemTheme, KnowsThePortalsThemeFromTheStart) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    SessionBusAddress use(bus.address());
    for (bool double_variant : {true, false}) {
        SCOPED_TRACE(double_variant ? "value in two variants" : "value in one variant");
        FakePortal portal(bus.address(), 2, double_variant);
        ASSERT_TRUE(portal.ready());
        SystemTheme theme;
        EXPECT_FALSE(theme.is_dark());  // light, already for the first frame
    }
}

TEST(SystemTheme, FollowsChangesOfTheColourSchemeOnly) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    SessionBusAddress use(bus.address());
    FakePortal portal(bus.address(), 2, true);
    ASSERT_TRUE(portal.ready());
    std::atomic<int> changes{0};
    SystemTheme theme([&] { ++changes; });
    ASSERT_FALSE(theme.is_dark());
    const int after_start = changes.load();

    portal.change("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(eventually([&] { return theme.is_dark(); }));
    EXPECT_EQ(changes.load(), after_start + 1);

    // Other settings are not the theme; the signal after them shows they were seen.
    portal.change("org.freedesktop.appearance", "accent-color", 2);
    portal.change("org.gnome.desktop.interface", "color-scheme", 2);
    portal.change("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(eventually([&] { return changes.load() == after_start + 2; }));
    EXPECT_TRUE(theme.is_dark());  // no preference counts as dark
    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(eventually([&] { return !theme.is_dark(); }));
    EXPECT_EQ(changes.load(), after_start + 3);
}

TEST(SystemTheme, WithoutAPortalOrABusTheThemeIsDark) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
        SCOPED_TRACE(address);
        SessionBusAddress use(address);
        SystemTheme theme;
        EXPECT_TRUE(theme.is_dark());
    }
}

}  // namespace
}  // namespace trelvik
