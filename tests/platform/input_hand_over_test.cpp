/*
 * Checks how a batch of input events is split over frames so that a toolkit that looks at its
 * input once a frame misses nothing. Batches are built from small event lists, handed over frame
 * by frame and turned into a line of short words, which is compared with the expected line. The
 * later tests use the hand-over directly, for events added in two steps and for the text of a
 * paste.
 */
#include "platform/input_hand_over.hpp"

#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include "tests/support/input_events.hpp"

namespace trelvik {
namespace {

using testing::button;
using testing::chr;
using testing::focus;
using testing::key_press;
using testing::key_release;
using testing::move;
using testing::paste;
using testing::scroll;

// One event as a short word: "C+" Ctrl down, "A-" A up, "'w" a character, "B1+" a
// button down, "m" a move, "s" a wheel step, "p" a paste, "f" focus.
std::string word(const InputEvent& e) {
    // Whatever is neither a press nor a release counts as a repeat, "r".
    const auto sign = [](int action) { return action == GLFW_PRESS ? "+" : action == GLFW_RELEASE ? "-" : "r"; };
    switch (e.kind) {
        case InputKind::Key: {
            // GLFW numbers its letter keys like the ASCII capitals, so the cast turns GLFW_KEY_W
            // into "W". The named keys lie outside ASCII and need words of their own.
            const std::string name = e.key == GLFW_KEY_LEFT_CONTROL ? "C"
                                     : e.key == GLFW_KEY_LEFT_SHIFT ? "S"
                                     : e.key == GLFW_KEY_BACKSPACE  ? "BS"
                                                                    : std::string(1, static_cast<char>(e.key));
            return name + sign(e.action);
        }
        case InputKind::Char: return "'" + std::string(1, static_cast<char>(e.codepoint));
        // GLFW counts buttons from 0, so the left button becomes "B1".
        case InputKind::MouseButton: return "B" + std::to_string(e.button + 1) + sign(e.action);
        case InputKind::MouseMove: return "m";
        case InputKind::PointerLeft: return "l";
        case InputKind::Scroll: return "s";
        case InputKind::Paste: return "p";
        case InputKind::Focus: return "f";
    }
    return "?";
}

// The frames a batch is handed over in, as words separated by spaces and frames by " | ".
std::string frames_of(const InputEvents& batch) {
    InputHandOver hand_over;
    hand_over.add(batch);
    std::string out;
    // The limit of 100 frames ends the loop should pending() stay true; the comparison then fails
    // instead of the test hanging.
    for (int frame = 0; hand_over.pending() && frame < 100; ++frame) {
        if (!out.empty()) out += " | ";
        std::string words;
        for (const InputEvent& e : hand_over.next_frame()) words += (words.empty() ? "" : " ") + word(e);
        out += words;
    }
    return out;
}

// A letter typed: its key's press, its character, its release.
std::vector<InputEvent> letter(char c) {
    // For lower-case letters: 'w' - 'a' is 22, and GLFW_KEY_A + 22 is GLFW_KEY_W. The character
    // event keeps the lower case.
    return {key_press(c - 'a' + GLFW_KEY_A), chr(static_cast<unsigned>(c)), key_release(c - 'a' + GLFW_KEY_A)};
}

// Joins the parts in the order given, with no mark between them, so the hand-over sees one run of
// events.
InputEvents batch(std::initializer_list<std::vector<InputEvent>> parts) {
    InputEvents out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(InputHandOver, EachFrameHoldsOnlyWhatTheToolkitCanSeeInOrder) {
    const InputEvent ctrl = key_press(GLFW_KEY_LEFT_CONTROL), ctrl_up = key_release(GLFW_KEY_LEFT_CONTROL);
    const InputEvent shift = key_press(GLFW_KEY_LEFT_SHIFT), shift_up = key_release(GLFW_KEY_LEFT_SHIFT);
    const InputEvent left = button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 5, 5),
                     left_up = button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 5, 5);
    struct Case {
        const char* name;
        InputEvents batch;
        std::string frames;
    };
    // The rule behind the lines: a press and its own release must not share a frame, or the
    // toolkit would see no change. For "we" the frames are W+ 'w, then W- E+ 'e, then E-: the
    // release of W may travel with the press of E, but the release of E has to wait. Text and
    // shortcuts are parted as well, since a character next to a fresh Ctrl press could be taken
    // for part of the shortcut. A move after a button event waits, so that the click is seen at
    // its own place.
    const std::vector<Case> cases = {
        {"a word comes in one frame per key release", batch({letter('w'), letter('e')}), "W+ 'w | W- E+ 'e | E-"},
        {"a shortcut is down for a frame of its own, the text after it waits",
         batch({{ctrl, key_press(GLFW_KEY_A), key_release(GLFW_KEY_A), ctrl_up}, letter('w')}),
         "C+ A+ | A- C- W+ 'w | W-"},
        {"text before a shortcut goes first", batch({{key_press(GLFW_KEY_X), chr('x'), ctrl, key_press(GLFW_KEY_A)}}),
         "X+ 'x | C+ A+"},
        {"a letter with Shift",
         batch({{shift, key_press(GLFW_KEY_W), chr('W'), key_release(GLFW_KEY_W), shift_up}, letter('e')}),
         "S+ W+ | 'W W- S- E+ 'e | E-"},
        {"a paste between letters",
         batch({letter('a'), {ctrl, key_press(GLFW_KEY_V), paste("x"), key_release(GLFW_KEY_V), ctrl_up}, letter('b')}),
         "A+ 'a | A- C+ V+ p | V- C- B+ 'b | B-"},
        {"a key held down repeats its character in one frame",
         batch({{key_press(GLFW_KEY_A), chr('a'), key_press(GLFW_KEY_A, 0, GLFW_REPEAT), chr('a'),
                 key_press(GLFW_KEY_A, 0, GLFW_REPEAT), chr('a'), key_release(GLFW_KEY_A)}}),
         "A+ 'a Ar 'a Ar 'a | A-"},
        {"backspace between letters",
         batch({letter('a'), {key_press(GLFW_KEY_BACKSPACE), key_release(GLFW_KEY_BACKSPACE)}, letter('b')}),
         "A+ 'a | A- BS+ | BS- B+ 'b | B-"},
        {"a double click is two presses in two frames",
         {move(5, 5), left, left_up, left, left_up},
         "m B1+ | B1- | B1+ | B1-"},
        {"a click counts where it happened, the moves after it wait",
         {move(1, 1), move(5, 5), left, move(9, 9), left_up, move(20, 20), scroll(-1), scroll(-1)},
         "m m B1+ | m B1- | m s s"},
        {"a click and the typing after it take turns", batch({{move(5, 5), left, left_up}, letter('x')}),
         "m B1+ | B1- | X+ 'x | X-"},
        {"losing the focus is a frame of its own",
         batch({{key_press(GLFW_KEY_A), chr('a'), focus(false), focus(true)}}), "A+ 'a | f | f"},
    };
    for (const auto& c : cases) EXPECT_EQ(frames_of(c.batch), c.frames) << c.name;
}

TEST(InputHandOver, EventsAddedLaterWaitBehindTheFirst) {
    // A new hand-over has nothing pending, and asking it for a frame gives an empty one.
    InputHandOver hand_over;
    EXPECT_FALSE(hand_over.pending());
    EXPECT_TRUE(hand_over.next_frame().empty());
    hand_over.add(batch({letter('a')}));
    // Added while the first letter is still waiting, so it has to queue behind it. The expected
    // words leave out the frame borders; this test is about order alone.
    hand_over.add(batch({letter('b')}));
    std::string words;
    while (hand_over.pending())
        for (const InputEvent& e : hand_over.next_frame()) words += word(e) + " ";
    EXPECT_EQ(words, "A+ 'a A- B+ 'b B- ");
}

TEST(InputHandOver, PastedTextArrivesWhole) {
    InputHandOver hand_over;
    // The press and the paste form the first frame, hence two events with the text at index 1. The
    // release of V waits for the next frame.
    hand_over.add({key_press(GLFW_KEY_V, GLFW_MOD_CONTROL), paste("geheim"), key_release(GLFW_KEY_V)});
    const InputEvents first = hand_over.next_frame();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].text, "geheim");
}

}  // namespace
}  // namespace trelvik
