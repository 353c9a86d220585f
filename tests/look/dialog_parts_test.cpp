/*
 * Checks the dialog width rule by numbers and draws the other dialog parts in a headless 500 by
 * 400 window. Results are mostly read from the access tree, where the widgets record their
 * rectangles, values and ticks. Input is set on ImGuiIO between frames and takes effect in the
 * next one, so each press and release needs its own frame. State that must outlast a frame lives
 * outside the body lambda.
 */
#include "look/dialog_parts.hpp"

#include <functional>
#include <string>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "platform/access_tree.hpp"
#include "../support/headless_gui.hpp"

namespace trelvik {
namespace {

class DialogParts : public testing::HeadlessGuiTest {
protected:
    static void frame(const std::function<void()>& body) { frame_in_window("dialog", ImVec2(500, 400), body); }
    static const AccessNode* find(const std::string& role, const std::string& label) { return find_node(role, label); }
};

TEST_F(DialogParts, WidthKeeps64PointsFreeAndNeverDropsBelowOne) {
    struct Case {
        float max, window, expected;
    };
    // The result is the smaller of the wanted width and the window width less 64: 480 in a window
    // of 500 gives 436, while 464 in 1280 stays as it is. A window of 40 would give -24, so the
    // lower limit of 1 applies.
    const Case cases[] = {{480, 500, 436}, {640, 500, 436}, {464, 1280, 464}, {580, 400, 336}, {480, 40, 1}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(dialog_width(c.max, c.window), c.expected) << c.window;
}

TEST_F(DialogParts, TheFooterPutsItsFirstButtonAtTheRightEdge) {
    frame([] {
        // The row fills from the right, so the calls run against the reading order: the main
        // button is called first and stands last.
        FooterRow footer;
        footer.button("Speichern");
        footer.button("Abbrechen");
    });
    const AccessNode* main = find("button", "Speichern");
    const AccessNode* cancel = find("button", "Abbrechen");
    ASSERT_TRUE(main && cancel);
    const float right_edge = 500 - ImGui::GetStyle().WindowPadding.x;
    EXPECT_NEAR(main->rect.x + main->rect.w, right_edge, 0.5);
    EXPECT_LT(cancel->rect.x + cancel->rect.w, main->rect.x);
    EXPECT_FLOAT_EQ(cancel->rect.y, main->rect.y);
}

TEST_F(DialogParts, TheReadOnlyViewNeverChangesItsText) {
    const std::string text = "Zeile eins\nZeile zwei";
    // A separate copy, so that a write into the text itself would show in the comparison.
    const std::string before = text;
    const auto body = [&] { readonly_text_view("Ergebnis", text); };
    frame(body);
    const AccessNode* view = find("textbox", "Ergebnis");
    ASSERT_NE(view, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    // The click gives the view the keyboard focus. Without it the typed characters would reach no
    // widget and the test would prove nothing.
    io.MousePos = ImVec2(view->rect.x + 10, view->rect.y + 5);
    io.MouseDown[0] = true;
    frame(body);
    io.MouseDown[0] = false;
    io.AddInputCharactersUTF8("xyz");
    frame(body);
    frame(body);
    EXPECT_EQ(text, before);
    EXPECT_EQ(find("textbox", "Ergebnis")->value, before);
}

TEST_F(DialogParts, ASecretViewStaysOutOfTheAccessTree) {
    const std::string secret = "hunter2";
    // The last argument marks the text as secret. The node still appears under its role and label,
    // and only its value is withheld.
    frame([&] { readonly_text_view("Geheimer Wert", secret, 0, true); });
    ASSERT_NE(find("textbox", "Geheimer Wert"), nullptr);
    EXPECT_EQ(find("textbox", "Geheimer Wert")->value, "");
}

// A warning beside a checkbox and a long line in a read-only view stay inside the
// window: both wrap at its edge.
TEST_F(DialogParts, LongTextsWrapAtTheWindowEdge) {
    const std::string warning =
        "Alle Mitglieder dieses Bereichs dürfen sämtliche darin gespeicherten Geheimnisse und privaten Schlüssel "
        "lesen.";
    const std::string token = "\"TRELVIK_MCP_TOKEN\": \"" + std::string(64, 'f') + "\"";
    bool ticked = false;
    frame([&] {
        labelled_checkbox(warning.c_str(), ticked);
        readonly_text_view("Konfiguration", token, 0, false, true);
    });
    const float right = 500 - ImGui::GetStyle().WindowPadding.x;
    const float line = ImGui::GetTextLineHeight();
    for (const auto& [role, label] :
         {std::pair<std::string, std::string>{"checkbox", warning}, {"textbox", "Konfiguration"}}) {
        SCOPED_TRACE(role);
        const AccessNode* node = find(role, label);
        ASSERT_NE(node, nullptr);
        EXPECT_LE(node->rect.x + node->rect.w, right + 0.5f);
        EXPECT_GT(node->rect.h, 2 * line);  // more than one line: it wrapped
    }
    // The value is the token as passed in: line breaks made for display do not reach the access
    // tree.
    EXPECT_EQ(find("textbox", "Konfiguration")->value, token);
}

TEST_F(DialogParts, TheLabelOfACheckboxTicksIt) {
    bool ticked = false;
    const auto body = [&] { labelled_checkbox("Ich habe die Warnung gelesen.", ticked); };
    frame(body);
    const AccessNode* node = find("checkbox", "Ich habe die Warnung gelesen.");
    ASSERT_NE(node, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    // Aims 5 points inside the right end of the node, which is over the text and not the box. The
    // rectangle therefore has to cover both, and the label has to take the click.
    io.MousePos = ImVec2(node->rect.x + node->rect.w - 5, node->rect.y + node->rect.h / 2);
    frame(body);
    io.MouseDown[0] = true;
    frame(body);
    io.MouseDown[0] = false;
    frame(body);
    EXPECT_TRUE(ticked);
    // No frame follows the release, so the node must show the tick in the same frame that set it.
    EXPECT_EQ(find("checkbox", "Ich habe die Warnung gelesen.")->checked, std::optional<bool>(true));
}

// Copying from a wrapped view gives the text as it is, without the display breaks.
TEST_F(DialogParts, CopyingFromAWrappedViewTakesTheOriginalText) {
    // Holds a real line break besides the run that wraps: the copy must keep the one and leave out
    // the others.
    const std::string text = "Token: " + std::string(120, 'a') + "\nEnde";
    const auto body = [&] { readonly_text_view("Ergebnis", text, 200); };
    frame(body);
    const AccessNode* view = find("textbox", "Ergebnis");
    ASSERT_NE(view, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(view->rect.x + 10, view->rect.y + 5);
    frame(body);
    io.MouseDown[0] = true;
    frame(body);
    io.MouseDown[0] = false;
    frame(body);
    // Nothing was dragged over or selected by key before this, so a click followed by Ctrl+C has
    // to copy the whole text.
    io.KeyCtrl = true;
    io.KeysDown[GLFW_KEY_C] = true;
    frame(body);
    io.KeysDown[GLFW_KEY_C] = false;
    io.KeyCtrl = false;
    frame(body);
    const char* copied = ImGui::GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(copied), text);
}

// Escape that closed a drop-down or menu of the window does not count for the
// window itself; the next one does.
TEST_F(DialogParts, EscapeClosesAnOpenMenuBeforeTheDialog) {
    bool open_menu = true;
    bool escaped = false;
    bool menu_shown = false;
    const auto body = [&] {
        // Opens the menu once. Doing so in every frame would open it again right after Escape had
        // closed it.
        if (open_menu) {
            ImGui::OpenPopup("menu");
            open_menu = false;
        }
        menu_shown = ImGui::BeginPopup("menu");
        if (menu_shown) {
            ImGui::TextUnformatted("Eintrag");
            // The application's keyboard navigation closes the innermost menu on Escape.
            if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        // Asked after the menu has handled the key in the same frame, so it must still take into
        // account a menu that has just been closed.
        escaped = plain_escape_pressed();
    };
    ImGuiIO& io = ImGui::GetIO();
    frame(body);
    frame(body);
    ASSERT_TRUE(menu_shown);
    io.KeysDown[GLFW_KEY_ESCAPE] = true;
    frame(body);
    EXPECT_FALSE(escaped);
    // A key press without repeat is the change from up to down, so the key has to be up for a
    // frame before a second Escape can count.
    io.KeysDown[GLFW_KEY_ESCAPE] = false;
    frame(body);
    EXPECT_FALSE(menu_shown);
    frame(body);
    io.KeysDown[GLFW_KEY_ESCAPE] = true;
    frame(body);
    EXPECT_TRUE(escaped);
    io.KeysDown[GLFW_KEY_ESCAPE] = false;
}

}  // namespace
}  // namespace trelvik
