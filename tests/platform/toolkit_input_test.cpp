/*
 * Runs batches of window events through InputHandOver and ToolkitInput into real ImGui widgets,
 * and judges by what the widgets did: the text in the field and the number of clicks. The fixture
 * draws one window with a text field and a button and feeds it one handed-over frame per drawn
 * frame. Helper functions build the events for typed text, shortcuts and single keys. Text,
 * counters and keyboard focus last through a test, so tests that loop reset them between rounds.
 */
#include "platform/toolkit_input.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <gtest/gtest.h>

#include "platform/input_hand_over.hpp"
#include "tests/support/headless_gui.hpp"
#include "tests/support/input_events.hpp"

namespace trelvik {
namespace {

using testing::button;
using testing::chr;
using testing::key_press;
using testing::key_release;
using testing::move;
using testing::paste;

// Returns a literal, so the pointer stays valid for as long as ImGui may read it.
const char* clipboard_text(void*) { return "-01"; }

// Batches of events as the window system delivers them between two frames, handed
// to a real text field and a real button of the toolkit frame by frame.
class ToolkitInputFrames : public testing::HeadlessGuiTest {
protected:
    void SetUp() override {
        // Goes first, because ImGui::GetIO needs a context to be there.
        HeadlessGuiTest::SetUp();
        ImGuiIO& io = ImGui::GetIO();
        const std::vector<std::pair<ImGuiKey_, int>> keys = {
            {ImGuiKey_Tab, GLFW_KEY_TAB},       {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
            {ImGuiKey_UpArrow, GLFW_KEY_UP},    {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
            {ImGuiKey_Space, GLFW_KEY_SPACE},   {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
            {ImGuiKey_Home, GLFW_KEY_HOME},     {ImGuiKey_End, GLFW_KEY_END},
            {ImGuiKey_Delete, GLFW_KEY_DELETE}, {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
            {ImGuiKey_Enter, GLFW_KEY_ENTER},   {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
            {ImGuiKey_A, GLFW_KEY_A},           {ImGuiKey_C, GLFW_KEY_C},
            {ImGuiKey_V, GLFW_KEY_V},           {ImGuiKey_X, GLFW_KEY_X},
            {ImGuiKey_Y, GLFW_KEY_Y},           {ImGuiKey_Z, GLFW_KEY_Z},
        };
        // ImGui looks up its own keys through this map, so here the key state is indexed by GLFW
        // codes. Keys missing from the map, such as digits, still reach the field through their
        // character events.
        for (const auto& [toolkit, glfw] : keys) io.KeyMap[toolkit] = glfw;
        io.GetClipboardTextFn = clipboard_text;
        // Without this flag the arrow keys would not move between widgets, which the Enter and
        // Space test needs.
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        std::strcpy(text_, "alter Name");
        // A window takes the pointer from its second frame on screen.
        draw({});
        draw({});
    }

    // Runs frames until the batch is handed over whole, plus one.
    void deliver(const InputEvents& batch) {
        hand_over_.add(batch);
        // The limit of 200 frames keeps a hand-over that never runs dry from hanging the test.
        for (int frame = 0; frame < 200 && hand_over_.pending(); ++frame) draw(hand_over_.next_frame());
        draw({});
    }
    void draw(const InputEvents& frame) {
        // ImGui takes in the input when a frame begins, so it has to be set before the window is
        // drawn.
        toolkit_input_.apply(frame);
        frame_in_window("form", ImVec2(400, 200), [&] {
            // The positions fix where the tests click. The button covers x 10 to 110 and y 60 to
            // 90 of the window, so with the window at the origin (60, 75) is its centre.
            ImGui::SetCursorPos(ImVec2(10, 10));
            ImGui::InputText("##name", text_, sizeof text_);
            ImGui::SetCursorPos(ImVec2(10, 60));
            if (ImGui::Button("Weiter", ImVec2(100, 30))) ++clicks_;
            // The hover check refers to the item drawn last, so this line has to stay right after
            // the button.
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++double_clicks_;
        });
    }
    // A click into the text field, which then takes the keys.
    static InputEvents click_field() {
        return {move(50, 20), button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 50, 20),
                button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 50, 20)};
    }

    InputHandOver hand_over_;
    ToolkitInput toolkit_input_;
    char text_[128] = {};
    int clicks_ = 0;
    int double_clicks_ = 0;
};

void add(InputEvents& to, const InputEvents& events) { to.insert(to.end(), events.begin(), events.end()); }

// Keys and characters as a keyboard gives them for `text` (ASCII; capitals with Shift).
InputEvents typed(const std::string& text) {
    InputEvents out;
    for (const char c : text) {
        // For 'W' lower becomes 'w' and the key GLFW_KEY_A + 22, with a press and release of Shift
        // around it. The character event still carries 'W'. Anything that is not a letter, digit
        // or minus uses the space key.
        const bool capital = c >= 'A' && c <= 'Z';
        const char lower = capital ? static_cast<char>(c - 'A' + 'a') : c;
        const int code = lower >= 'a' && lower <= 'z'   ? GLFW_KEY_A + (lower - 'a')
                         : lower >= '0' && lower <= '9' ? GLFW_KEY_0 + (lower - '0')
                         : lower == '-'                 ? GLFW_KEY_MINUS
                                                        : GLFW_KEY_SPACE;
        if (capital) out.push_back(key_press(GLFW_KEY_LEFT_SHIFT));
        out.push_back(key_press(code, capital ? GLFW_MOD_SHIFT : 0));
        out.push_back(chr(static_cast<unsigned char>(c)));
        out.push_back(key_release(code, capital ? GLFW_MOD_SHIFT : 0));
        if (capital) out.push_back(key_release(GLFW_KEY_LEFT_SHIFT, GLFW_MOD_SHIFT));
    }
    return out;
}

InputEvents shortcut(int key) {
    // There is no character event in between, as a keyboard gives none for a Ctrl shortcut. Ctrl
    // is let go last, so it is still down when the key's press is seen.
    return {key_press(GLFW_KEY_LEFT_CONTROL), key_press(key, GLFW_MOD_CONTROL), key_release(key, GLFW_MOD_CONTROL),
            key_release(GLFW_KEY_LEFT_CONTROL)};
}

InputEvents tap(int key) { return {key_press(key), key_release(key)}; }

TEST_F(ToolkitInputFrames, EveryKeyOfABatchReachesTheTextFieldInOrder) {
    struct Case {
        const char* name;
        std::vector<InputEvents> parts;
        const char* text;
    };
    // Ctrl+A selects the old name, so the first letter after it replaces everything. In the paste
    // case "db", the clipboard's "-01" and "x" add up to "db-01x". The last case selects nothing
    // and appends to the old name instead.
    const std::vector<Case> cases = {
        {"Ctrl+A, then a word", {shortcut(GLFW_KEY_A), typed("web-14")}, "web-14"},
        {"Ctrl+A, then capitals and a space", {shortcut(GLFW_KEY_A), typed("Web-00 Abc")}, "Web-00 Abc"},
        {"Shift and a letter, then letters", {shortcut(GLFW_KEY_A), typed("Db")}, "Db"},
        {"a paste between letters", {shortcut(GLFW_KEY_A), typed("db"), shortcut(GLFW_KEY_V), typed("x")}, "db-01x"},
        {"backspace between letters", {shortcut(GLFW_KEY_A), typed("ab"), tap(GLFW_KEY_BACKSPACE), typed("c")}, "ac"},
        {"a held key repeats its character",
         {shortcut(GLFW_KEY_A),
          {key_press(GLFW_KEY_X), chr('x'), key_press(GLFW_KEY_X, 0, GLFW_REPEAT), chr('x'),
           key_press(GLFW_KEY_X, 0, GLFW_REPEAT), chr('x'), key_release(GLFW_KEY_X)}},
         "xxx"},
        {"letters typed after the end key", {tap(GLFW_KEY_END), typed("2")}, "alter Name2"},
    };
    for (const auto& c : cases) {
        // Works because the field is not being edited at this point; an active ImGui field keeps
        // its own copy of the text and would write that back.
        std::strcpy(text_, "alter Name");
        InputEvents batch = click_field();
        for (const auto& part : c.parts) add(batch, part);
        deliver(batch);
        // Compared before Escape is sent, because Escape makes an ImGui text field return to the
        // text it had when editing began.
        EXPECT_STREQ(text_, c.text) << c.name;
        deliver(tap(GLFW_KEY_ESCAPE));  // leaves the field for the next case
    }
}

TEST_F(ToolkitInputFrames, ADoubleClickInOneBatchIsTwoClicksAndADoubleClick) {
    deliver({move(60, 75), button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 60, 75),
             button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 60, 75), button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 60, 75),
             button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 60, 75)});
    // The button counts a click on release, so two pairs give 2. The double click belongs to the
    // second press alone, hence 1.
    EXPECT_EQ(clicks_, 2);
    EXPECT_EQ(double_clicks_, 1);
}

TEST_F(ToolkitInputFrames, AClickCountsWhereItHappenedThoughThePointerMovedOn) {
    deliver({move(60, 75), button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 60, 75),
             button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 60, 75), move(300, 180)});
    EXPECT_EQ(clicks_, 1);
    // The last move is applied after the release, so the click hit the button at (60, 75) and the
    // pointer still ends at x 300.
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 300);
}

TEST_F(ToolkitInputFrames, EnterAndSpacePressTheButtonTheKeyboardRestsOn) {
    for (const int key : {GLFW_KEY_ENTER, GLFW_KEY_SPACE}) {
        clicks_ = 0;
        // A click into the field gives the keyboard a known place to start from. Escape ends the
        // editing, Down moves to the button, and the key under test then presses it.
        InputEvents batch = click_field();
        add(batch, tap(GLFW_KEY_ESCAPE));  // the field lets go of the keyboard
        add(batch, tap(GLFW_KEY_DOWN));    // which moves on to the button below
        add(batch, tap(key));
        deliver(batch);
        EXPECT_EQ(clicks_, 1) << key;
    }
}

}  // namespace
}  // namespace trelvik
