#include "platform/input_recorder.hpp"

#include <array>

#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(InputRecorder, KeepsEveryEventInOrderAndHandsThemOverOnce) {
    InputRecorder recorder;
    recorder.on_mouse_move(5, 6);
    recorder.on_key(GLFW_KEY_A, 38, GLFW_PRESS, 0);
    recorder.on_char('a');
    recorder.on_key(GLFW_KEY_A, 38, GLFW_RELEASE, 0);
    recorder.on_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_SHIFT, 5, 6);
    recorder.on_scroll(0, -1);
    recorder.on_focus(false);
    recorder.on_paste("text");
    recorder.on_pointer_left();
    const auto events = recorder.take();
    std::vector<InputKind> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<InputKind>{InputKind::MouseMove, InputKind::Key, InputKind::Char, InputKind::Key,
                                             InputKind::MouseButton, InputKind::Scroll, InputKind::Focus,
                                             InputKind::Paste, InputKind::PointerLeft}));
    EXPECT_EQ(events[1].action, GLFW_PRESS);
    EXPECT_EQ(events[3].action, GLFW_RELEASE);
    EXPECT_EQ(events[2].codepoint, 'a');
    EXPECT_EQ(events[4].mods, GLFW_MOD_SHIFT);
    EXPECT_EQ(events[5].y, -1);
    EXPECT_EQ(events[7].text, "text");
    EXPECT_TRUE(recorder.take().empty());
}

TEST(InputRecorder, PasteShortcuts) {
    struct Case {
        int key, action, mods;
        bool paste;
    };
    const std::vector<Case> cases = {
        {GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL, true},
        {GLFW_KEY_V, GLFW_REPEAT, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT, true},
        {GLFW_KEY_INSERT, GLFW_PRESS, GLFW_MOD_SHIFT, true},
        {GLFW_KEY_V, GLFW_RELEASE, GLFW_MOD_CONTROL, false},
        {GLFW_KEY_V, GLFW_PRESS, 0, false},
        {GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_ALT, false},
        {GLFW_KEY_INSERT, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT, false},
        {GLFW_KEY_C, GLFW_PRESS, GLFW_MOD_CONTROL, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_paste_shortcut(c.key, c.action, c.mods), c.paste) << c.key << " " << c.action << " " << c.mods;
    }
}

// The toolkit's down states as its callbacks leave them, with the recorder beside them.
class TapHoldFrames : public ::testing::Test {
protected:
    std::array<bool, GLFW_KEY_LAST + 1> keys{};
    std::array<bool, GLFW_MOUSE_BUTTON_LAST + 1> buttons{};
    InputRecorder recorder;
    TapHold taps;

    void key(int code, int action) {
        recorder.on_key(code, 0, action, 0);
        if (action != GLFW_REPEAT) keys[static_cast<std::size_t>(code)] = action == GLFW_PRESS;
    }
    void button(int code, int action) {
        recorder.on_mouse_button(code, action, 0, 1, 1);
        buttons[static_cast<std::size_t>(code)] = action == GLFW_PRESS;
    }
    // One frame: what the toolkit sees down for `code` once the frame's events are in.
    void frame() { taps.apply(recorder.take(), {keys, buttons}); }
};

TEST_F(TapHoldFrames, ATapWithinOneFrameIsDownForThatFrameAndUpInTheNext) {
    key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
    key(GLFW_KEY_A, GLFW_PRESS);
    key(GLFW_KEY_A, GLFW_RELEASE);
    key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    frame();
    EXPECT_TRUE(keys[GLFW_KEY_LEFT_CONTROL]);
    EXPECT_TRUE(keys[GLFW_KEY_A]);
    EXPECT_TRUE(buttons[GLFW_MOUSE_BUTTON_LEFT]);
    EXPECT_TRUE(taps.holding());
    frame();  // no input: the next frame must still come and let go
    EXPECT_FALSE(keys[GLFW_KEY_LEFT_CONTROL]);
    EXPECT_FALSE(keys[GLFW_KEY_A]);
    EXPECT_FALSE(buttons[GLFW_MOUSE_BUTTON_LEFT]);
    EXPECT_FALSE(taps.holding());
}

TEST_F(TapHoldFrames, KeysPressedOrReleasedAcrossFramesFollowTheirEvents) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> frames;  // actions of GLFW_KEY_ENTER per frame
        std::vector<bool> down;                // seen down after each frame
    };
    const std::vector<Case> cases = {
        {"held over two frames", {{GLFW_PRESS}, {GLFW_RELEASE}, {}}, {true, false, false}},
        {"repeats while held", {{GLFW_PRESS}, {GLFW_REPEAT}, {GLFW_RELEASE}}, {true, true, false}},
        {"tapped again in the next frame",
         {{GLFW_PRESS, GLFW_RELEASE}, {GLFW_PRESS, GLFW_RELEASE}, {}},
         {true, true, false}},
        {"tapped, then held", {{GLFW_PRESS, GLFW_RELEASE}, {GLFW_PRESS}, {}}, {true, true, true}},
        {"tapped and pressed again in one frame",
         {{GLFW_PRESS, GLFW_RELEASE, GLFW_PRESS}, {}, {GLFW_RELEASE}},
         {true, true, false}},
        {"released after a frame, then tapped",
         {{GLFW_PRESS}, {GLFW_RELEASE, GLFW_PRESS, GLFW_RELEASE}, {}},
         {true, true, false}},
    };
    for (const auto& c : cases) {
        keys = {};
        taps = TapHold{};
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            for (const int action : c.frames[f]) key(GLFW_KEY_ENTER, action);
            frame();
            EXPECT_EQ(keys[GLFW_KEY_ENTER], c.down[f]) << c.name << ", frame " << f;
        }
    }
}

TEST_F(TapHoldFrames, AModifierLetGoInTheFrameOfItsKeysTapStaysDownWithIt) {
    key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
    frame();
    key(GLFW_KEY_A, GLFW_PRESS);
    key(GLFW_KEY_A, GLFW_RELEASE);
    key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);  // stays down into later frames
    frame();
    EXPECT_TRUE(keys[GLFW_KEY_LEFT_CONTROL]);
    EXPECT_TRUE(keys[GLFW_KEY_A]);
    frame();
    EXPECT_FALSE(keys[GLFW_KEY_LEFT_CONTROL]);
    EXPECT_FALSE(keys[GLFW_KEY_A]);

    // A release before the frame's first press is due at once.
    button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    key(GLFW_KEY_B, GLFW_PRESS);
    frame();
    EXPECT_FALSE(buttons[GLFW_MOUSE_BUTTON_LEFT]);
    EXPECT_TRUE(keys[GLFW_KEY_B]);
    EXPECT_FALSE(taps.holding());
}

TEST_F(TapHoldFrames, TheRecordedEventsStayAsTheyCame) {
    key(GLFW_KEY_ENTER, GLFW_PRESS);
    key(GLFW_KEY_ENTER, GLFW_RELEASE);
    const InputEvents events = recorder.take();
    taps.apply(events, {keys, buttons});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].action, GLFW_RELEASE);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(TapHoldFrames, CodesOutsideTheToolkitsRangeAreIgnored) {
    recorder.on_key(GLFW_KEY_UNKNOWN, 0, GLFW_PRESS, 0);
    recorder.on_key(GLFW_KEY_UNKNOWN, 0, GLFW_RELEASE, 0);
    recorder.on_mouse_button(GLFW_MOUSE_BUTTON_LAST + 1, GLFW_PRESS, 0, 0, 0);
    recorder.on_mouse_button(GLFW_MOUSE_BUTTON_LAST + 1, GLFW_RELEASE, 0, 0, 0);
    frame();
    EXPECT_FALSE(taps.holding());
}

}  // namespace
}  // namespace trelvik
