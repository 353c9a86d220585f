#include "shell/drawn_frame.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "tests/support/headless_gui.hpp"

namespace trelvik {
namespace {

class DrawnFrameTest : public testing::HeadlessGuiTest {
protected:
    // One frame showing `text`; true when it must be drawn.
    bool frame(const std::string& text, FrameTarget target = FrameTarget{800, 600, {0.1f, 0.1f, 0.1f}, 7}) {
        frame_in_window("drawn", ImVec2(400, 300), [&] { ImGui::TextUnformatted(text.c_str()); });
        return drawn.needs_drawing(*ImGui::GetDrawData(), target);
    }
    DrawnFrame drawn;
};

// A frame is drawn when anything the renderer reads differs from the last frame drawn,
// and only then; the window system's loss of the content forces the next one.
TEST_F(DrawnFrameTest, DrawsOnlyWhatDiffersFromTheLastFrameDrawn) {
    EXPECT_TRUE(frame("12:00")) << "the first frame";
    EXPECT_FALSE(frame("12:00"));
    EXPECT_TRUE(frame("12:01")) << "a changed text";
    EXPECT_FALSE(frame("12:01"));
    EXPECT_TRUE(frame("12:01", FrameTarget{800, 601, {0.1f, 0.1f, 0.1f}, 7})) << "another framebuffer size";
    EXPECT_TRUE(frame("12:01", FrameTarget{800, 601, {0.2f, 0.1f, 0.1f}, 7})) << "another clear colour";
    EXPECT_TRUE(frame("12:01", FrameTarget{800, 601, {0.2f, 0.1f, 0.1f}, 8})) << "a texture changed";
    EXPECT_FALSE(frame("12:01", FrameTarget{800, 601, {0.2f, 0.1f, 0.1f}, 8}));
    drawn.lost();
    EXPECT_TRUE(frame("12:01", FrameTarget{800, 601, {0.2f, 0.1f, 0.1f}, 8})) << "content lost";
    EXPECT_FALSE(frame("12:01", FrameTarget{800, 601, {0.2f, 0.1f, 0.1f}, 8}));
}

}  // namespace
}  // namespace trelvik
