// Drives the real trelvik-native against the real backend on a display of the
// test's own: clicks and keys through xdotool, what it shows through the access
// tree dump. Every click and key is a real input event (XTEST) to the focused
// window, as a user's: the window system marks events sent straight to a window as
// synthetic, and the window layer drops those once real input has reached it.
#pragma once

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "window_harness.hpp"
#include "tests/support/peers_required.hpp"

namespace trelvik::testing {

inline std::string backend_program() { return std::string(TRELVIK_BUILD_DIR) + "/Trelvik.Backend"; }

// The window of a running trelvik-native against the real backend, driven like
// a user would: clicks and keys through xdotool, reading through the access dump.
class UserWindow {
public:
    UserWindow(FakeBackend& folder) : app_(folder, backend_program(), {"TRELVIK_SCRYPT_LOG_N=10"}) {}

    bool open() {
        if (!app_.started()) return false;
        const auto found = app_.find_window();
        if (!found) return false;
        window_ = *found;
        return app_.wait_for_frames();
    }

    // The node with this role and label in the newest access dump, or null.
    trelvik::Json node(const std::string& role, const std::string& label) const {
        const trelvik::Json tree = app_.access_tree();
        if (!tree.is_object() || !tree["nodes"].is_array()) return nullptr;
        // A node the pointer cannot reach yet (its menu is only appearing) is not there for a user.
        for (const auto& n : tree["nodes"])
            if (n.value("role", "") == role && n.value("label", "") == label && n.value("reachable", true)) return n;
        return nullptr;
    }
    // The first reachable node of this role whose label starts with `prefix`, or null.
    trelvik::Json node_starting(const std::string& role, const std::string& prefix) const {
        const trelvik::Json tree = app_.access_tree();
        if (!tree.is_object() || !tree["nodes"].is_array()) return nullptr;
        for (const auto& n : tree["nodes"])
            if (n.value("role", "") == role && n.value("label", "").rfind(prefix, 0) == 0 && n.value("reachable", true))
                return n;
        return nullptr;
    }
    bool shows(const std::string& role, const std::string& label, double seconds = 20) const {
        return eventually([&] { return !node(role, label).is_null(); }, seconds);
    }
    bool enabled(const std::string& role, const std::string& label) const {
        const trelvik::Json n = node(role, label);
        return n.is_object() && n.value("enabled", false);
    }

    // Clicks the middle of a node of the access dump.
    void click_node(const trelvik::Json& n) {
        ASSERT_TRUE(n.is_object() && n["rect"].is_array()) << n.dump();
        const auto& r = n["rect"];
        const int x = static_cast<int>(r[0].get<double>() + r[2].get<double>() / 2);
        const int y = static_cast<int>(r[1].get<double>() + r[3].get<double>() / 2);
        run_command("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
                    " click 1");
    }
    void click(const std::string& role, const std::string& label) {
        const trelvik::Json n = node(role, label);
        ASSERT_TRUE(n.is_object()) << role << " " << label;
        click_node(n);
        // A clicked field is ready for typing once it has the keyboard; what a
        // button does shows in the check that follows it.
        if (role == "password") {
            ASSERT_TRUE(has_keyboard(label)) << label;
        }
    }
    // Clicks the widget until `done` holds: a click that falls into a frame where
    // the window is resized, a dialog is still placing itself or a popup opens is
    // lost. `done` is asked before every click and nothing is clicked while the
    // widget is gone, so a click whose effect is only slow is not repeated onto
    // something else. `done` should answer at once, without waiting itself.
    bool click_until(const std::string& role, const std::string& label, const std::function<bool()>& done,
                     double seconds = 40) {
        return eventually(
            [&] {
                if (done()) return true;
                const trelvik::Json n = node(role, label);
                if (n.is_object()) click_node(n);
                return eventually(done, 3);
            },
            seconds);
    }
    // Types into whatever has the keyboard; the text goes as one argument, no shell word splitting.
    void type(const std::string& text) {
        focus();
        run_command("xdotool type --delay 20 '" + text + "'");
    }
    // A quick tap, as a fast typist or a script gives it: press and release can fall
    // into one frame.
    void key(const std::string& name) {
        focus();
        run_command("xdotool key --delay 0 " + name);
    }
    // Ctrl+A and `text` at machine speed, as an auto-type tool or a password manager
    // sends them: many keys fall into one frame.
    void replace_at_once(const std::string& text) {
        focus();
        run_command("xdotool key --delay 0 ctrl+a type --delay 0 '" + text + "'");
    }
    // True once the lock card's field with this label has the keyboard.
    bool has_keyboard(const std::string& label) const { return focus_is("workspace-passphrase/" + label); }
    // Opens the store from its lock card as a user does: false when the card or its
    // passphrase field never shows.
    bool unlock(const std::string& passphrase) {
        if (!shows("heading", "Arbeitsbereich entsperren")) return false;
        focus();
        if (!has_keyboard("Master-Passphrase")) return false;
        type(passphrase);
        key("Return");
        return true;
    }
    // True once the widget with this access path has the keyboard.
    bool focus_is(const std::string& path) const {
        return eventually([&] {
            const trelvik::Json tree = app_.access_tree();
            return tree.is_object() && tree["focus"] == path;
        });
    }
    void focus() {
        run_command("xdotool windowactivate --sync " + window_ + " 2>/dev/null; xdotool windowfocus --sync " + window_ +
                    " 2>/dev/null");
    }
    NativeApp& app() { return app_; }
    // The X window id (found by open()).
    const std::string& id() const { return window_; }

private:
    NativeApp app_;
    std::string window_;
};

// Rectangles of the access dump are [x, y, width, height] in window points.
// `inner` lies inside `outer`, give or take a point of rounding.
inline bool rect_within(const trelvik::Json& inner, const trelvik::Json& outer) {
    const auto& a = inner["rect"];
    const auto& b = outer["rect"];
    const double ax = a[0], ay = a[1], aw = a[2], ah = a[3], bx = b[0], by = b[1], bw = b[2], bh = b[3];
    return ax >= bx - 1 && ay >= by - 1 && ax + aw <= bx + bw + 1 && ay + ah <= by + bh + 1;
}

// The first entry of a menu sits just below the button that opened it (or just
// above it, where the window had no room below) and in line with it, not
// wherever the pointer was.
inline bool menu_anchored_to(const trelvik::Json& button, const trelvik::Json& entry) {
    const auto& b = button["rect"];
    const auto& e = entry["rect"];
    const double bx = b[0], by = b[1], bw = b[2], bh = b[3], ex = e[0], ey = e[1], ew = e[2], eh = e[3];
    const bool below = ey >= by + bh - 1 && ey <= by + bh + 40;
    const bool above = ey + eh <= by + 1;
    return (below || above) && ex <= bx + bw && ex + ew >= bx;
}

// A display of this test's own, so that the windows of tests running beside it
// never cover this window or take its keyboard. Without Xvfb the shared display
// of the run is used.
class PrivateDisplay {
public:
    // `geometry`: the screen's size, wide enough for two windows side by side if needed.
    // TRELVIK_TEST_DISPLAYS (numbers separated by spaces) names the displays it may
    // take, where a machine is shared; else the first free of :160 to :259.
    explicit PrivateDisplay(std::string geometry_text = "1600x1000x24") {
        if (const char* shared = std::getenv("DISPLAY")) shared_ = shared;
        std::vector<int> numbers;
        if (const char* allowed = std::getenv("TRELVIK_TEST_DISPLAYS")) {
            std::istringstream in(allowed);
            for (int n = 0; in >> n;) numbers.push_back(n);
        } else {
            for (int n = 160; n < 260; ++n) numbers.push_back(n);
        }
        for (const int n : numbers) {
            if (server_.started()) break;
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(lock) || std::filesystem::exists(socket)) continue;
            const std::string name = ":" + std::to_string(n);
            // -noreset: no reset between one window closing and the next one connecting.
            test::Child server({.argv = {"Xvfb", name, "-screen", "0", geometry_text, "-nolisten", "tcp", "-noreset"}});
            if (!server.started()) return;
            if (!eventually([&] { return std::filesystem::exists(socket); }, 10)) {
                server.stop(SIGTERM, std::chrono::seconds(10));
                continue;  // another server took the number first
            }
            server_ = std::move(server);
            setenv("DISPLAY", name.c_str(), 1);
            // The socket appears a moment before the server takes clients.
            eventually([] { return !run_command("xdotool getdisplaygeometry 2>/dev/null").empty(); }, 10);
        }
    }
    ~PrivateDisplay() {
        server_.stop(SIGTERM, std::chrono::seconds(10));
        if (shared_) setenv("DISPLAY", shared_->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

private:
    test::Child server_;
    std::optional<std::string> shared_;
};

// A window test: skipped without an X display or a built backend, else given an X
// display of its own.
class WindowTest : public ::testing::Test {
protected:
    std::optional<PrivateDisplay> display;
    void SetUp() override { open_display(); }
    // Callers that go on after it check IsSkipped() and HasFatalFailure().
    void open_display(std::string geometry = "1600x1000x24") {
        TRELVIK_REQUIRE_PEER(std::getenv("DISPLAY") != nullptr, "no X display (scripts/test starts one)");
        TRELVIK_REQUIRE_PEER(std::filesystem::exists(backend_program()), "no backend built");
        display.emplace(std::move(geometry));
    }
};

}  // namespace trelvik::testing
