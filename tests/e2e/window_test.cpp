#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "window_harness.hpp"

namespace trelvik::testing {
namespace {

class NativeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test starts one)";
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
    EXPECT_NE(icon.find("= 256, 256"), std::string::npos) << icon;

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
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const auto lines = fake.log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "#eof");
    EXPECT_EQ(lines.back(), "#bye");
}

TEST_F(NativeWindow, OpensWithoutABackend) {
    FakeBackend fake;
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

}  // namespace
}  // namespace trelvik::testing
