/*
 * Checks how window events become the queue of key and pointer events for a remote desktop.
 * translate_vnc_input takes a batch of events, an optional pointer position and a description of
 * the viewer, and appends to the queue in a VncInput. That object also remembers held keys, held
 * buttons, the last pointer and the wheel remainder, so what one call leaves behind shapes the
 * next. The later tests cover what must be released when focus or pointer is lost, and the queue
 * bound that keeps room for those releases.
 */
#include "model/vnc_input.hpp"
#include "../support/input_events.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

using E = VncInputEvent;
using namespace testing;

// A 1024 x 768 desktop drawn at half size at (100, 50).
VncViewerInfo viewer(bool focused = true) {
    VncViewerInfo v;
    v.image = {100, 50, 512, 384};
    // Input area and picture coincide, so a point beside the picture is also outside the viewer.
    v.interaction = v.image;
    v.focused = focused;
    // Twice the drawn size on both axes: window point (x, y) maps to (2 * (x - 100), 2 * (y -
    // 50)).
    v.remote_width = 1024;
    v.remote_height = 768;
    return v;
}

std::vector<E> queued(const VncInput& input) { return {input.queue.begin(), input.queue.end()}; }

TEST(VncInputTranslation, KeysAndTextBecomeKeysyms) {
    struct Case {
        std::string name;
        InputEvents events;
        std::vector<E> expected;
    };
    const int ctrl = GLFW_MOD_CONTROL, shift = GLFW_MOD_SHIFT;
    // A plain letter key sends nothing itself; the character event that follows brings a press and
    // release pair, so the letter is not sent twice. With Control held the key press sends the
    // keysym and the key release ends it. In the last case Control+Q already holds 0x71, so the
    // text q adds a press but no release: that one belongs to the key.
    const std::vector<Case> cases{
        {"letter as text",
         {key_press(GLFW_KEY_A), chr('a'), key_release(GLFW_KEY_A)},
         {E::key(0x61, true), E::key(0x61, false)}},
        {"e acute", {chr(0xE9)}, {E::key(0xE9, true), E::key(0xE9, false)}},
        {"umlaut", {chr(0xFC)}, {E::key(0xFC, true), E::key(0xFC, false)}},
        {"euro sign", {chr(0x20AC)}, {E::key(0x10020AC, true), E::key(0x10020AC, false)}},
        {"control c",
         {key_press(GLFW_KEY_LEFT_CONTROL), key_press(GLFW_KEY_C, ctrl), key_release(GLFW_KEY_C, ctrl),
          key_release(GLFW_KEY_LEFT_CONTROL, ctrl)},
         {E::key(0xFFE3, true), E::key(0x63, true), E::key(0x63, false), E::key(0xFFE3, false)}},
        {"shift a from text",
         {key_press(GLFW_KEY_LEFT_SHIFT), key_press(GLFW_KEY_A, shift), chr('A')},
         {E::key(0xFFE1, true), E::key(0x41, true), E::key(0x41, false)}},
        {"f5 and insert send nothing", {key_press(GLFW_KEY_F5), key_press(GLFW_KEY_INSERT)}, {}},
        {"enter",
         {key_press(GLFW_KEY_ENTER), key_release(GLFW_KEY_ENTER)},
         {E::key(0xFF0D, true), E::key(0xFF0D, false)}},
        {"held key repeats",
         {key_press(GLFW_KEY_LEFT), key_press(GLFW_KEY_LEFT, 0, GLFW_REPEAT)},
         {E::key(0xFF51, true), E::key(0xFF51, true)}},
        {"release of a key never pressed", {key_release(GLFW_KEY_TAB)}, {}},
        {"text of a held keysym presses again",
         {key_press(GLFW_KEY_LEFT_CONTROL), key_press(GLFW_KEY_Q, ctrl), chr('q')},
         {E::key(0xFFE3, true), E::key(0x71, true), E::key(0x71, true)}},
    };
    for (const Case& c : cases) {
        // Held keys live in the input object, so a shared one would carry them from case to case.
        VncInput input;
        translate_vnc_input(input, c.events, std::nullopt, viewer());
        EXPECT_EQ(queued(input), c.expected) << c.name;
    }
}

TEST(VncInputTranslation, WithoutKeyboardFocusKeysAreNotSentAndHeldOnesGo) {
    VncInput input;
    translate_vnc_input(input, {key_press(GLFW_KEY_LEFT_SHIFT), key_press(GLFW_KEY_UP, GLFW_MOD_SHIFT)}, std::nullopt,
                        viewer());
    // Empties the queue but not input.pressed, from which the releases below are made.
    input.queue.clear();
    // With the viewer unfocused neither x nor Down is queued, but Shift and Up are let go so that
    // they do not stay down remotely.
    translate_vnc_input(input, {chr('x'), key_press(GLFW_KEY_DOWN)}, std::nullopt, viewer(false));
    EXPECT_EQ(queued(input), (std::vector<E>{E::key(0xFF52, false), E::key(0xFFE1, false)}));  // smallest first
    EXPECT_TRUE(input.pressed.empty());
}

TEST(VncInputTranslation, PointerMapsOntoTheRemoteDesktop) {
    struct Case {
        std::string name;
        InputEvents events;
        // The fourth argument of E::pointer marks plain motion. A motion replaces a motion waiting
        // at the end of the queue, so ten moves leave just the last, (200, 70) as (200, 40).
        // Presses and releases keep their own entries.
        std::vector<E> expected;
    };
    // The button mask has 1 for left, 2 for middle and 4 for right, so right and then middle gives
    // 4 and 6. (356, 242) maps to (2 * 256, 2 * 192) = (512, 384). Once a press began on the
    // picture, points outside it are cut to the edge, 1023 and 767, instead of ignored.
    const std::vector<Case> cases{
        {"press at the top left corner", {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 100, 50)}, {E::pointer(0, 0, 1)}},
        {"right and middle",
         {button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 356, 242),
          button(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 356, 242)},
         {E::pointer(512, 384, 4), E::pointer(512, 384, 6)}},
        {"press outside is ignored", {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 20, 20)}, {}},
        {"drag outside stays inside the picture",
         {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 300, 200), move(5000, -40),
          button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 5000, 9000)},
         {E::pointer(400, 300, 1), E::pointer(1023, 0, 1, true), E::pointer(1023, 767, 0)}},
        {"ten moves take one slot",
         {move(110, 60), move(120, 60), move(130, 60), move(140, 60), move(150, 60), move(160, 60), move(170, 60),
          move(180, 60), move(190, 60), move(200, 70)},
         {E::pointer(200, 40, 0, true)}},
        {"moves outside without a button send nothing", {move(10, 10), move(700, 700)}, {}},
        {"button four is ignored", {button(3, GLFW_PRESS, 200, 100)}, {}},
        {"release of a button not held", {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 200, 100)}, {}},
        {"control click",
         {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 100, 50, GLFW_MOD_CONTROL)},
         {E::key(0xFFE3, true), E::pointer(0, 0, 1)}},
    };
    for (const Case& c : cases) {
        VncInput input;
        // Mouse events carry the modifier state too: in the control click case Control is queued
        // ahead of the button although no key event came.
        translate_vnc_input(input, c.events, std::nullopt, viewer());
        EXPECT_EQ(queued(input), c.expected) << c.name;
    }
}

TEST(VncInputTranslation, APointUnderAnotherLayerIsNotOverTheViewer) {
    VncViewerInfo covered = viewer();
    // Leaves the viewer only the points right of x = 300. The press at 200 is on the picture but
    // covered, so it is not taken and the later move reports no button.
    covered.topmost_at = [](VncPoint p) { return p.x > 300; };
    VncInput input;
    translate_vnc_input(input, {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 200, 100), move(400, 100)}, std::nullopt,
                        covered);
    EXPECT_EQ(queued(input), (std::vector<E>{E::pointer(600, 100, 0, true)}));
    VncViewerInfo disabled = viewer();
    disabled.enabled = false;
    VncInput none;
    translate_vnc_input(none, {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 200, 100)}, std::nullopt, disabled);
    EXPECT_TRUE(none.queue.empty());
}

TEST(VncInputTranslation, WheelStepsKeepTheRemainder) {
    VncInput input;
    translate_vnc_input(input, {move(100, 50), scroll(1.0)}, std::nullopt, viewer());
    // A wheel step is a press and a release of a wheel button: mask 8 for up or 16 for down, then
    // 0.
    EXPECT_EQ(queued(input), (std::vector<E>{E::pointer(0, 0, 0, true), E::pointer(0, 0, 8), E::pointer(0, 0, 0)}));
    input.queue.clear();
    // The remainder outlives the call: -0.4 and -0.4 make -0.8, no whole step yet, and -0.3 more
    // makes -1.1, one step with -0.1 left.
    translate_vnc_input(input, {scroll(-0.4)}, std::nullopt, viewer());
    translate_vnc_input(input, {scroll(-0.4)}, std::nullopt, viewer());
    EXPECT_TRUE(input.queue.empty());
    translate_vnc_input(input, {scroll(-0.3)}, std::nullopt, viewer());
    EXPECT_EQ(queued(input), (std::vector<E>{E::pointer(0, 0, 16), E::pointer(0, 0, 0)}));
    EXPECT_NEAR(input.wheel_remainder, -0.1, 1e-6);
    // The toolkit's pointer stands in until the first move; away from the image the remainder goes.
    VncInput fresh;
    // (612, 434) is the far corner, 100 + 512 and 50 + 384, and still counts as on the picture.
    // Two steps of two events each make four, with no motion among them.
    translate_vnc_input(fresh, {scroll(2.0)}, VncPoint{612, 434}, viewer());
    EXPECT_EQ(fresh.queue.size(), 4u);
    fresh.wheel_remainder = 0.5;
    translate_vnc_input(fresh, {move(1, 1)}, std::nullopt, viewer());
    EXPECT_EQ(fresh.wheel_remainder, 0);
}

TEST(VncInputTranslation, LosingWindowFocusReleasesEverythingAndSkipsTheRest) {
    VncInput input;
    // Losing focus releases the button first and then the keys. The z and the click before
    // focus(true) are dropped for good, and Shift is not pressed again when y arrives.
    translate_vnc_input(
        input,
        {key_press(GLFW_KEY_LEFT_SHIFT), button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 200, 100, GLFW_MOD_SHIFT),
         focus(false), chr('z'), button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 200, 100), focus(true), chr('y')},
        std::nullopt, viewer());
    // (200, 100) maps onto itself: 2 * (200 - 100) and 2 * (100 - 50).
    EXPECT_EQ(queued(input), (std::vector<E>{E::key(0xFFE1, true), E::pointer(200, 100, 1), E::pointer(200, 100, 0),
                                             E::key(0xFFE1, false), E::key(0x79, true), E::key(0x79, false)}));
}

TEST(VncInputTranslation, ThePointerLeavingTheWindowLetsHeldButtonsGoAndForgetsWhereItWas) {
    VncInput input;
    translate_vnc_input(input, {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 200, 100), pointer_left()}, std::nullopt,
                        viewer());
    // Leaving brings no point of its own, so the release repeats the last remote position.
    EXPECT_EQ(queued(input), (std::vector<E>{E::pointer(200, 100, 1), E::pointer(200, 100, 0)}));
    EXPECT_EQ(input.buttons, 0);
    EXPECT_FALSE(input.last_pointer.has_value());

    // Nothing held: nothing is sent, and the wheel's remainder goes with the pointer.
    input.queue.clear();
    input.wheel_remainder = 0.5;
    translate_vnc_input(input, {pointer_left()}, std::nullopt, viewer());
    EXPECT_TRUE(input.queue.empty());
    EXPECT_EQ(input.wheel_remainder, 0);
}

TEST(VncInputBound, PressesKeepRoomForTheirReleases) {
    VncInput input;
    translate_vnc_input(input, {key_press(GLFW_KEY_LEFT_CONTROL)}, std::nullopt, viewer());
    input.queue.assign(4094, E::pointer(1, 1, 0));  // 4094 queued + 1 held: room 1
    // A press needs two places, its own and one reserved for its release. With 4096 - 4094 - 1 = 1
    // left, the text and the click are both refused whole, so nothing goes down that could not
    // come up again.
    translate_vnc_input(input, {chr('a'), button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 200, 100, GLFW_MOD_CONTROL)},
                        std::nullopt, viewer());
    EXPECT_EQ(input.queue.size(), 4094u);
    EXPECT_EQ(input.buttons, 0);
    vnc_release_all(input);  // the release always finds its place
    EXPECT_EQ(input.queue.back(), E::key(0xFFE3, false));
    // The release moved one entry from held to queued: 4094 + 1 before, 4095 + 0 now. The sum
    // stays the same, which is why a release fits even when presses do not.
    EXPECT_EQ(input.queue.size() + input.pressed.size(), VncInput::kLimit - 1);

    VncInput full;
    full.queue.assign(4096 - 6, E::pointer(1, 1, 0));  // room 6: three wheel steps of ten
    // The move takes one of the six places. Five remain, and at two per step a third step would
    // need a sixth, so it is not begun.
    translate_vnc_input(full, {move(200, 100), scroll(10)}, std::nullopt, viewer());
    EXPECT_EQ(full.queue.size(), 4095u);  // 1 move + 2 of the 10 steps
}

TEST(VncInputBound, ModifiersFollowTheGivenState) {
    VncInput input;
    sync_vnc_modifiers(input, GLFW_MOD_SHIFT | GLFW_MOD_ALT | GLFW_MOD_SUPER);
    EXPECT_EQ(queued(input), (std::vector<E>{E::key(0xFFE1, true), E::key(0xFFE9, true), E::key(0xFFEB, true)}));
    input.queue.clear();
    // Only differences from the held state are queued, in the fixed order Shift, Control, Alt,
    // Super. Releases and presses may therefore mix: here Shift goes up before Control goes down.
    sync_vnc_modifiers(input, GLFW_MOD_CONTROL);
    EXPECT_EQ(queued(input), (std::vector<E>{E::key(0xFFE1, false), E::key(0xFFE3, true), E::key(0xFFE9, false),
                                             E::key(0xFFEB, false)}));
}

TEST(VncInputEvents, JsonFormIsSortedAndLeavesMotionOut) {
    // The code is written in decimal: 0xFF0D is 65293.
    EXPECT_EQ(E::key(0xFF0D, true).to_json().dump(), R"({"code":65293,"down":true,"type":"key"})");
    // Values pass through uncut, even x = -1.
    EXPECT_EQ(E::pointer(-1, 7, 9, true).to_json().dump(), R"({"buttons":9,"type":"pointer","x":-1,"y":7})");
}

}  // namespace
}  // namespace trelvik
