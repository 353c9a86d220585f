/*
 * Checks that the theme follows the desktop portal's colour scheme, using a bus daemon and a
 * portal of the test's own. PrivateBus starts the daemon, SessionBusAddress points the process at
 * it, and FakePortal answers reads and sends change signals from its own thread. A test sets them
 * up in that order before it creates a SystemTheme, which finds the bus through the environment.
 * Changes arrive on other threads, so the tests wait for them with a time limit.
 */
#include "platform/system_theme.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

#include <signal.h>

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

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// Of the values tried, 2 alone means light; a missing value, 0 and 1 all give dark.
TEST(SystemTheme, UnknownOrNoPreferenceMeansDark) {
    EXPECT_TRUE(dark_from_color_scheme(std::nullopt));
    EXPECT_TRUE(dark_from_color_scheme(0));
    EXPECT_TRUE(dark_from_color_scheme(1));
    EXPECT_FALSE(dark_from_color_scheme(2));
}

// How long a change may take to arrive over the bus.
constexpr std::chrono::seconds kPatience{5};

// A session bus of the test's own (dbus-daemon on a socket in a private folder).
class PrivateBus {
public:
    // The daemon's arguments use dir_, so temp_ and dir_ must stay declared before daemon_.
    // --print-address=1 makes the daemon print its address on standard output; reading that line
    // also waits until it is up. If the start fails or 30 seconds pass, the address stays empty,
    // which the tests check first.
    PrivateBus()
        : daemon_({.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                            "--address=unix:path=" + (dir_ / "bus").string()},
                   .out = test::Stream::pipe,
                   .err = test::Stream::null}) {
        if (daemon_.started())
            address_ = test::read_line(daemon_.out(), test::deadline_in(std::chrono::seconds(30))).value_or("");
    }
    // The body runs before the members are destroyed, so the daemon is stopped before temp_ goes.
    ~PrivateBus() { daemon_.stop(SIGTERM, std::chrono::seconds(10)); }
    const std::string& address() const { return address_; }

private:
    test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
    test::Child daemon_;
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
        // An early return leaves ready_ false and starts no thread, which is why the destructor
        // asks joinable().
        if (sd_bus_new(&bus_) < 0) return;
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) return;
        // The object is added before the name is requested, so whoever finds the name also finds
        // the Settings object.
        sd_bus_add_object(bus_, &slot_, kPath, &FakePortal::on_call, this);
        ready_ = sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) >= 0;
        // Started last: an sd_bus connection must not be used by two threads at once, and from
        // here on it belongs to serve().
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePortal() {
        // The thread has to end before the slot and the connection are released, as serve() may be
        // using them until then.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_slot_unref(slot_);
        sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }

    // Runs on the test's thread, so it queues the change and leaves the sending to serve(), which
    // owns the connection.
    void change(const char* ns, const char* key, std::uint32_t value) {
        std::lock_guard lock(mutex_);
        queued_.emplace_back(ns, key, value);
    }

private:
    static int on_call(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakePortal*>(userdata);
        // 0 tells sd-bus that the message was not handled here; 1 at the end says that it was, and
        // a negative value is an error.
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
            // Opens an outer variant that holds a variant, then appends the inner one with its
            // number. For scheme 2 the reply is v(v(u 2)); the other branch gives v(u 2).
            sd_bus_message_open_container(reply, 'v', "v");
            sd_bus_message_append(reply, "v", "u", self->scheme_);
            sd_bus_message_close_container(reply);
        } else {
            sd_bus_message_append(reply, "v", "u", self->scheme_);
        }
        const int r = sd_bus_send(nullptr, reply, nullptr);
        // Sending takes a reference of its own, so this one is dropped whether or not the send
        // worked.
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }

    void serve() {
        while (!stop_) {
            // One call handles at most one message; a result above 0 means there may be more, so
            // it goes on until the connection is idle.
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            std::vector<std::tuple<std::string, std::string, std::uint32_t>> changes;
            {
                // Held for the swap alone. The signals go out without the lock, so change() does
                // not have to wait for the bus.
                std::lock_guard lock(mutex_);
                changes.swap(queued_);
            }
            for (const auto& [ns, key, value] : changes) {
                sd_bus_emit_signal(bus_, kPath, kSettings, "SettingChanged", "ssv", ns.c_str(), key.c_str(), "u",
                                   value);
            }
            sd_bus_flush(bus_);
            // The time is in microseconds: after at most 20 ms the loop looks at stop_ and the
            // queue again, even with no traffic on the bus.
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
        // Copied into a string, because setenv below may make the pointer from getenv invalid.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBusAddress() {
        // A variable that was not set before is removed again, since an empty value is not the
        // same as none.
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
    // Portal and theme are made anew in each round. The old portal's connection closes at the end
    // of the round and frees the bus name, which the next one has to get for ready() to be true.
    for (bool double_variant : {true, false}) {
        SCOPED_TRACE(double_variant ? "value in two variants" : "value in one variant");
        FakePortal portal(bus.address(), 2, double_variant);
        ASSERT_TRUE(portal.ready());
        SystemTheme theme;
        // There is no waiting here, so the constructor must already have read the value.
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
    // The counter is declared before the theme and so outlives it, as the callback may run on
    // another thread until the theme is gone.
    SystemTheme theme([&] { ++changes; });
    ASSERT_FALSE(theme.is_dark());
    // Counting starts from here, so it does not matter whether the callback already ran during the
    // start.
    const int after_start = changes.load();

    portal.change("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(test::wait_until(test::deadline_in(kPatience), [&] { return theme.is_dark(); }));
    EXPECT_EQ(changes.load(), after_start + 1);

    // Other settings are not the theme; the signal after them shows they were seen.
    portal.change("org.freedesktop.appearance", "accent-color", 2);
    // Both foreign settings carry 2, which would turn the theme light if it were taken for the
    // colour scheme.
    portal.change("org.gnome.desktop.interface", "color-scheme", 2);
    portal.change("org.freedesktop.appearance", "color-scheme", 0);
    // Going from 1 to 0 stays dark, so is_dark() cannot show that the signal arrived; the counter
    // can. It stands at +2, not +4, when the two foreign settings were passed over.
    ASSERT_TRUE(test::wait_until(test::deadline_in(kPatience), [&] { return changes.load() == after_start + 2; }));
    EXPECT_TRUE(theme.is_dark());  // no preference counts as dark
    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(test::wait_until(test::deadline_in(kPatience), [&] { return !theme.is_dark(); }));
    EXPECT_EQ(changes.load(), after_start + 3);
}

TEST(SystemTheme, WithoutAPortalOrABusTheThemeIsDark) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // The first address has a bus but no portal on it; behind the second no bus listens at all.
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
        SCOPED_TRACE(address);
        SessionBusAddress use(address);
        SystemTheme theme;
        EXPECT_TRUE(theme.is_dark());
    }
}

}  // namespace
}  // namespace trelvik
