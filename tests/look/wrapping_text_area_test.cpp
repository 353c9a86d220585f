#include "look/wrapping_text_area.hpp"

#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "../support/headless_gui.hpp"
#include "look/secret_input.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {
namespace {

class WrappingTextArea : public testing::HeadlessGuiTest {
protected:
    WrappingTextArea() : HeadlessGuiTest(ImVec2(800, 600)) {}

    void SetUp() override {
        HeadlessGuiTest::SetUp();
        ImGuiIO& io = ImGui::GetIO();
        for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = 100 + key;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    }

    // A text field above the area and one below it, the area 300 points wide and
    // seven lines high, in a window whose own content is taller than it.
    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 400));
        ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoDecoration);
        if (focus_before) ImGui::SetKeyboardFocusHere();
        focus_before = false;
        ImGui::SetNextItemWidth(300);
        input_text("##before", before);
        area_min = ImGui::GetCursorScreenPos();
        changed = wrapping_text_area("##area", text, ImVec2(300, ImGui::GetTextLineHeight() * 7 + 8)) || changed;
        area_id = last_item_id();
        ImGui::SetNextItemWidth(300);
        input_text("##after", after);
        after_id = last_item_id();
        ImGui::Dummy(ImVec2(10, 1000));
        window_scroll = ImGui::GetScrollY();
        ImGui::End();
        ImGui::Render();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void press(ImGuiKey key, bool ctrl = false, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeysDown[100 + key] = true;
        frame();
        io.KeysDown[100 + key] = false;
        io.KeyCtrl = io.KeyShift = false;
        frame();
    }
    void type(const std::string& typed) {
        ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
        frame();
    }
    void click_at(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
    // A point inside the area: `column` characters of `prefix` from its left, on
    // visual line `line`.
    ImVec2 point(const std::string& prefix, int line) const {
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        return ImVec2(area_min.x + pad.x + ImGui::CalcTextSize(prefix.c_str()).x + 1,
                      area_min.y + pad.y + ImGui::GetTextLineHeight() * (static_cast<float>(line) + 0.5f));
    }
    bool area_active() const { return area_id != 0 && active_id() == area_id; }

    secure::SecretText before;
    secure::SecretText text;
    secure::SecretText after;
    bool focus_before = false;
    bool changed = false;
    unsigned area_id = 0;
    unsigned after_id = 0;
    ImVec2 area_min;
    float window_scroll = 0;
};

TEST_F(WrappingTextArea, ALongLineWrapsSoThatUpAndDownMoveOverItsVisualLines) {
    frame();
    click_at(point("", 0));
    ASSERT_TRUE(area_active());
    std::string line;
    for (int i = 0; i < 30; ++i) line += "wort" + std::to_string(i) + " ";
    type(line);
    EXPECT_TRUE(changed);
    EXPECT_EQ(text.view(), line);
    // One line of text, several on screen: Up and Home go to the start of the
    // visual line above, a word inside the line.
    press(ImGuiKey_UpArrow);
    press(ImGuiKey_Home);
    type("<");
    const std::size_t mark = text.view().find('<');
    ASSERT_NE(mark, std::string_view::npos);
    EXPECT_GT(mark, 0u);
    EXPECT_EQ(text.view()[mark - 1], ' ');
    EXPECT_LT(mark, line.size() - 10);
    press(ImGuiKey_Home, /*ctrl=*/true);
    type("^");
    EXPECT_EQ(text.view().front(), '^');
}

TEST_F(WrappingTextArea, TabEntersAndLeavesWithoutInsertingAndFocusRequestsReachIt) {
    focus_before = true;
    frames(3);
    ASSERT_NE(active_id(), 0u);
    ASSERT_FALSE(area_active());
    press(ImGuiKey_Tab);
    frame();
    ASSERT_TRUE(area_active());
    type("abc");
    press(ImGuiKey_Tab);
    frame();
    EXPECT_EQ(active_id(), after_id);
    EXPECT_EQ(text.view(), "abc");
    type("d");
    EXPECT_EQ(after.view(), "d");
    // Shift+Tab comes back; the caret is where it was.
    press(ImGuiKey_Tab, false, /*shift=*/true);
    frame();
    ASSERT_TRUE(area_active());
    type("e");
    EXPECT_EQ(text.view(), "abce");
}

TEST_F(WrappingTextArea, EnterBackspaceDeleteAndUndo) {
    frame();
    click_at(point("", 0));
    type("ab");
    press(ImGuiKey_Enter);
    type("c");
    EXPECT_EQ(text.view(), "ab\nc");
    press(ImGuiKey_Backspace);
    press(ImGuiKey_Backspace);
    EXPECT_EQ(text.view(), "ab");
    press(ImGuiKey_LeftArrow);
    press(ImGuiKey_Delete);
    EXPECT_EQ(text.view(), "a");
    press(ImGuiKey_Z, /*ctrl=*/true);
    EXPECT_EQ(text.view(), "ab");
    press(ImGuiKey_Z, true);
    press(ImGuiKey_Z, true);
    EXPECT_EQ(text.view(), "ab\nc");
    press(ImGuiKey_Y, true);  // the last undone first
    EXPECT_EQ(text.view(), "ab\n");
}

TEST_F(WrappingTextArea, CopyCutAndPasteGoThroughTheClipboard) {
    text = "eins zwei";
    frame();
    click_at(point("", 0));
    press(ImGuiKey_A, /*ctrl=*/true);
    press(ImGuiKey_C, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "eins zwei");
    press(ImGuiKey_End, true);
    ImGui::SetClipboardText("\r\ndrei\tvier");
    press(ImGuiKey_V, true);
    EXPECT_EQ(text.view(), "eins zwei\ndrei\tvier");
    // Shift+Left twice selects "er"; Ctrl+X takes it out.
    press(ImGuiKey_LeftArrow, false, true);
    press(ImGuiKey_LeftArrow, false, true);
    press(ImGuiKey_X, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "er");
    EXPECT_EQ(text.view(), "eins zwei\ndrei\tvi");
    // Ctrl+C with nothing selected leaves the clipboard alone.
    press(ImGuiKey_C, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "er");
}

TEST_F(WrappingTextArea, ClicksPlaceTheCaretDoubleClickSelectsAWordAndDragSelects) {
    text = "hallo welt\nzweite zeile";
    frame();
    click_at(point("hallo ", 0));
    type("X");
    EXPECT_EQ(text.view(), "hallo Xwelt\nzweite zeile");
    // A double click on "zeile" selects it: typing replaces it.
    const ImVec2 word = point("zweite ze", 1);
    click_at(word);
    click_at(word);
    type("Y");
    EXPECT_EQ(text.view(), "hallo Xwelt\nzweite Y");
    // A drag from the start of the first line to the middle of the second.
    ImGuiIO& io = ImGui::GetIO();
    frames(30);  // no double click
    io.MousePos = point("", 0);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos = point("zwei", 1);
    frame();
    io.MouseDown[0] = false;
    frame();
    type("Z");
    EXPECT_EQ(text.view(), "Zte Y");
}

TEST_F(WrappingTextArea, TheWheelScrollsTheFieldNotTheWindowAndAClickOutsideEndsTheEdit) {
    std::string many;
    for (int i = 0; i < 40; ++i) many += "Zeile " + std::to_string(i) + "\n";
    text = many;
    frame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = point("", 2);
    frames(2);
    io.MouseWheel = -2;
    frame();
    io.MouseWheel = 0;
    frame();
    EXPECT_EQ(window_scroll, 0);
    // The line under the pointer is now a later one.
    click_at(point("", 2));
    type("#");
    EXPECT_GT(text.view().find('#'), many.find("Zeile 3\n"));
    // Ctrl+End brings the caret to the end, and the field keeps it in view.
    press(ImGuiKey_End, true);
    type("!");
    EXPECT_EQ(text.view().back(), '!');
    click_at(ImVec2(700, 380));
    EXPECT_FALSE(area_active());
    type("?");
    EXPECT_EQ(text.view().back(), '!');
}

TEST_F(WrappingTextArea, OverAShortTextOrBesideTheFieldTheWheelScrollsTheWindow) {
    text = "kurz";
    frame();
    click_at(point("", 0));
    ASSERT_TRUE(area_active());
    ImGuiIO& io = ImGui::GetIO();
    for (const ImVec2 at : {point("", 1), ImVec2(600, 200)}) {
        SCOPED_TRACE(at.x);
        ImGui::SetScrollY(ImGui::FindWindowByName("form"), 0);
        io.MousePos = at;
        frames(2);
        io.MouseWheel = -1;
        frame();
        io.MouseWheel = 0;
        frame();
        EXPECT_GT(window_scroll, 0);
        EXPECT_TRUE(area_active());
    }
}

TEST_F(WrappingTextArea, ATextReplacedFromOutsideKeepsTheCaretInsideIt) {
    text = "ein langer Text";
    frame();
    click_at(point("ein langer", 0));
    text = "kurz";
    frame();
    type("!");
    EXPECT_EQ(text.view(), "kurz!");
    press(ImGuiKey_Z, true);
    press(ImGuiKey_Z, true);  // nothing of the old text comes back
    EXPECT_EQ(text.view(), "kurz");
}

}  // namespace
}  // namespace trelvik
