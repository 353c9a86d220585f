/*
 * Drives a password field and a plain field through headless frames and searches the toolkit's
 * edit buffers for leftovers of the typed secret. The toolkit keeps a single text edit state for
 * whichever field is active, so leaving the password field has to clear that state without
 * disturbing an editor that has just taken it over. The tests set a focus flag, run frames until
 * the field is active, type, and then compare the stored values with the buffers.
 */
#include "look/secret_input.hpp"

#include <string>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "../support/headless_gui.hpp"

namespace trelvik {
namespace {

class SecretInput : public testing::HeadlessGuiTest {
protected:
    void SetUp() override {
        HeadlessGuiTest::SetUp();
        ImGui::GetIO().KeyMap[ImGuiKey_End] = kEndKey;
    }

    // One frame with the password field "pw" and a plain field "plain".
    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoDecoration);
        // The focus request applies to the next widget submitted, so it must stand directly before
        // its field. The flag is cleared at once, so the request is made for one frame only.
        if (focus_password) ImGui::SetKeyboardFocusHere();
        focus_password = false;
        input_password("##pw", password);
        if (focus_plain) ImGui::SetKeyboardFocusHere();
        focus_plain = false;
        input_text("##plain", plain);
        ImGui::End();
        ImGui::Render();
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = false;
    }
    void type(const std::string& text) {
        // Each byte becomes one character, so the text has to be ASCII.
        for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        frame();
    }
    // Keyboard focus selects the whole text; End puts the cursor after it.
    void press_end() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[kEndKey] = true;
        frame();
        io.KeysDown[kEndKey] = false;
        frame();
    }
    void click_empty_area() {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(300, 250);
        io.MouseDown[0] = true;
        frame();
        frame();
    }
    static ImGuiInputTextState& state() { return ImGui::GetCurrentContext()->InputTextState; }
    static bool holds(const std::string& needle) {
        // The edit buffers hold wide characters and UTF-8; look in both.
        const auto& s = state();
        // The search covers the whole capacity, not just the current length, because remains of
        // longer text can lie behind the terminator. An unallocated buffer has null data and
        // counts as empty.
        const std::string a(s.TextA.Data ? s.TextA.Data : "", s.TextA.Data ? s.TextA.Capacity : 0);
        const std::string initial(s.InitialTextA.Data ? s.InitialTextA.Data : "",
                                  s.InitialTextA.Data ? s.InitialTextA.Capacity : 0);
        std::string wide;
        for (int i = 0; i < s.TextW.Capacity; ++i) wide.push_back(static_cast<char>(s.TextW.Data[i]));
        std::string undo;
        for (int i = 0; i < STB_TEXTEDIT_UNDOCHARCOUNT; ++i) {
            undo.push_back(static_cast<char>(s.Stb.undostate.undo_char[i]));
        }
        return a.find(needle) != std::string::npos || initial.find(needle) != std::string::npos ||
               wide.find(needle) != std::string::npos || undo.find(needle) != std::string::npos;
    }

    static constexpr int kEndKey = 7;
    secure::SecretText password;
    secure::SecretText plain{"ab"};
    bool focus_password = false;
    bool focus_plain = false;
};

// The secret has 47 characters, so a buffer with room for 31 has to grow while it is being typed.
TEST_F(SecretInput, TypedTextGrowsTheBufferAndLeavesNoCopyAfterTheEditorIsLeft) {
    focus_password = true;
    frame();
    frame();
    const std::string secret = "a-rather-long-passphrase-beyond-the-first-block";
    type(secret);
    EXPECT_EQ(password, secret);
    EXPECT_GT(password.capacity(), 31u);
    EXPECT_TRUE(holds("passphrase"));  // while editing, the toolkit works on its copy

    click_empty_area();
    EXPECT_EQ(ImGui::GetCurrentContext()->ActiveId, 0u);
    EXPECT_FALSE(holds("passphrase"));
    EXPECT_EQ(password, secret);  // the field keeps its value
}

TEST_F(SecretInput, LeavingForAnotherEditorKeepsThatEditorWorking) {
    focus_password = true;
    frame();
    frame();
    type("hunter2-hunter2-hunter2");
    focus_plain = true;
    frame();
    frame();
    frame();
    EXPECT_EQ(ImGui::GetCurrentContext()->ActiveId, ImGui::GetCurrentContext()->InputTextState.ID);
    EXPECT_FALSE(holds("hunter2"));
    // Without End the "c" would replace the selected "ab" instead of giving "abc".
    press_end();
    type("c");
    EXPECT_EQ(plain, "abc");
    EXPECT_EQ(password, "hunter2-hunter2-hunter2");
}

TEST_F(SecretInput, PlainEditorGrowsLikeTheOthers) {
    focus_plain = true;
    frame();
    frame();
    press_end();
    type(std::string(100, 'x'));
    EXPECT_EQ(plain, "ab" + std::string(100, 'x'));
}

}  // namespace
}  // namespace trelvik
