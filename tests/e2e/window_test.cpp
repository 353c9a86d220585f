/*
 * Runs the real trelvik-native as a child process and checks it from outside: window properties
 * and pixels through the X tools, requests through the fake backend's log, and the end through the
 * exit status. A window test creates its FakeBackend first, because NativeApp keeps a reference to
 * it and puts the data folder and the access dump in its directory. It then goes through
 * started(), find_window() and wait_for_frames() before it relies on drawn content, and ends the
 * program with close_and_wait().
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "window_harness.hpp"
#include "tests/support/peers_required.hpp"

namespace trelvik::testing {
namespace {

class NativeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        TRELVIK_REQUIRE_PEER(std::getenv("DISPLAY") != nullptr, "no X display (scripts/test starts one)");
    }
};

TEST_F(NativeWindow, OpensTitledAtItsSizeAndAsksTheBackendForStatus) {
    FakeBackend fake;
    NativeApp app(fake);
    ASSERT_TRUE(app.started());
    const auto window = app.find_window();
    ASSERT_TRUE(window) << "no window";
    EXPECT_EQ(NativeApp::window_name(*window), "Trelvik Pro");

    const auto info = run_command("xwininfo -id " + *window);
    EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 860"), std::string::npos) << info;
    const auto props = run_command("xprop -id " + *window + " WM_CLASS WM_NORMAL_HINTS 2>/dev/null");
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"trelvik-native\", \"trelvik-native\""), std::string::npos) << props;
    EXPECT_NE(props.find("minimum size: 820 by 620"), std::string::npos) << props;
    // The icon property starts with its width and height.
    const auto icon = run_command("xprop -id " + *window + " -f _NET_WM_ICON 32c -len 16 _NET_WM_ICON 2>/dev/null");
    // -len 16 limits the read to the first four 32-bit values, which hold both sizes without
    // dumping the pixels.
    EXPECT_NE(icon.find("= 256, 256"), std::string::npos) << icon;

    // The request arrives independently of the window being mapped, so the log is polled before
    // front() is taken from it.
    ASSERT_TRUE(eventually([&] { return !fake.log_lines().empty(); }));
    EXPECT_EQ(fake.log_lines().front(), R"({"args":{},"id":1,"method":"status"})");

    // The access tree is written after the first frames.
    ASSERT_TRUE(app.wait_for_frames());
    const auto tree = app.access_tree();
    EXPECT_GE(tree.value("frame", 0), 1);
    EXPECT_TRUE(tree["nodes"].is_array());

    keep_screenshot("window-start");

    // Closing stops the backend before the program ends: it saw the end of its
    // input and finished on its own.
    const auto status = app.close_and_wait();
    ASSERT_TRUE(status);
    // close_and_wait() sends SIGTERM. A program that let the signal kill it would fail here, so
    // this demands an orderly exit.
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const auto lines = fake.log_lines();
    // Guards the index below: with fewer than two lines, the unsigned size() - 2 would wrap
    // around.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "#eof");
    EXPECT_EQ(lines.back(), "#bye");
}

TEST_F(NativeWindow, OpensWithoutABackend) {
    FakeBackend fake;
    // The path names no program, so starting the backend has to fail while the window still opens,
    // draws and closes with status 0. The fake only lends its folder here.
    NativeApp app(fake, "/nonexistent/Trelvik.Backend");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.find_window());
    ASSERT_TRUE(app.wait_for_frames());
    keep_screenshot("window-no-backend");
    const auto status = app.close_and_wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(NativeProgram, WithoutADisplayItSaysWhyAndExitsWithOne) {
    FakeBackend fake;
    const std::string program = std::string(TRELVIK_BUILD_DIR) + "/trelvik-native";
    // env removes both display variables for this one command. run_command returns only standard
    // output, so 2>&1 brings the message into it and echo adds the exit status as text.
    const auto out = run_command("env -u DISPLAY -u WAYLAND_DISPLAY QELT_BACKEND='" + FakeBackend::program() + "' '" +
                                 program + "' 2>&1; echo \"exit=$?\"");
    EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
    // The newline before exit=1 also requires the error message to end its own line.
    EXPECT_NE(out.find("\nexit=1\n"), std::string::npos) << out;
    EXPECT_TRUE(fake.log_lines().empty());  // no window, no backend
}

// The colour of one pixel of the window as "#RRGGBB".
std::string pixel(const std::string& window, int x, int y) {
    const auto out = run_command("import -window " + window + " -crop 1x1+" + std::to_string(x) + "+" +
                                 std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
    std::smatch match;
    // Without a match the raw tool output is returned, so the failing expectation prints it
    // instead of an empty colour.
    if (!std::regex_search(out, match, std::regex("#[0-9A-F]{6}"))) return out;
    return match.str();
}

TEST_F(NativeWindow, StartsInTheThemeOfItsPreferences) {
    // No desktop portal: the desktop's theme is unknown, which counts as dark.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::optional<std::string> previous_bus = bus ? std::optional<std::string>(bus) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    // An absent optional means the file is not written at all; dark is the expected result.
    struct Case {
        const char* name;
        std::optional<std::string> preferences;
        std::optional<std::string> legacy;
        bool dark;
    };
    // In the last case "Light" with a capital is not accepted as a theme, so the legacy file
    // decides, even with its trailing newline.
    const std::vector<Case> cases = {
        {"nothing saved", std::nullopt, std::nullopt, true},
        {"light", R"({"theme":"light"})", std::nullopt, false},
        {"dark over a light legacy file", R"({"theme":"dark"})", "light", true},
        {"system with an unknown desktop theme", R"({"theme":"system"})", std::nullopt, true},
        {"invalid file, legacy light", R"({"theme":"Light"})", "light\n", false},
    };
    // The lock screen and its card may cover the corner: any background role of
    // the expected theme counts, none of the other theme's does.
    const std::vector<std::string> dark_backgrounds = {"#17202A", "#1C2733", "#222F3C"};
    const std::vector<std::string> light_backgrounds = {"#FBFCFD", "#F3F6F9", "#FFFFFF"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend fake;
        const auto folder = fake.dir() / "data" / "TrelvikProNative";
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the content is written
        // before the program starts and reads it.
        if (c.preferences) std::ofstream(folder / "preferences.json") << *c.preferences;
        if (c.legacy) std::ofstream(folder / "appearance") << *c.legacy;
        NativeApp app(fake);
        ASSERT_TRUE(app.started());
        const auto window = app.find_window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(app.wait_for_frames());
        // Ten pixels in from the right and bottom edges of the 1280 by 860 window.
        const auto colour = pixel(*window, 1270, 850);
        const auto& expected = c.dark ? dark_backgrounds : light_backgrounds;
        EXPECT_NE(std::find(expected.begin(), expected.end(), colour), expected.end()) << colour;
        app.close_and_wait();
    }
    if (previous_bus) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previous_bus->c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
}  // namespace trelvik::testing
