/*
 * Checks that the recorder keeps window events of different kinds in the order they came, along
 * with their details, and that take() empties it. A second test goes through key, action and
 * modifier combinations to fix which of them count as a paste shortcut.
 */
#include "platform/input_recorder.hpp"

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
    // Comparing the whole list of kinds settles length and order first; the indexes below rely on
    // both.
    EXPECT_EQ(kinds, (std::vector<InputKind>{InputKind::MouseMove, InputKind::Key, InputKind::Char, InputKind::Key,
                                             InputKind::MouseButton, InputKind::Scroll, InputKind::Focus,
                                             InputKind::Paste, InputKind::PointerLeft}));
    // The key's press and release sit at 1 and 3, around the character at 2, so an action mixed up
    // between them would show.
    EXPECT_EQ(events[1].action, GLFW_PRESS);
    EXPECT_EQ(events[3].action, GLFW_RELEASE);
    EXPECT_EQ(events[2].codepoint, 'a');
    EXPECT_EQ(events[4].mods, GLFW_MOD_SHIFT);
    EXPECT_EQ(events[5].y, -1);
    EXPECT_EQ(events[7].text, "text");
    // The first take() moved the events out, so nothing is handed over twice.
    EXPECT_TRUE(recorder.take().empty());
}

TEST(InputRecorder, PasteShortcuts) {
    struct Case {
        int key, action, mods;
        bool paste;
    };
    // V needs Ctrl and tolerates Shift but not Alt, while Insert takes Shift alone. A repeat
    // counts like a press, so holding the keys pastes again; a release never does.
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

}  // namespace
}  // namespace trelvik
