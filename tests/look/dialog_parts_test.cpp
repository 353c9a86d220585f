#include "look/dialog_parts.hpp"

#include <functional>
#include <string>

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
    const Case cases[] = {{480, 500, 436}, {640, 500, 436}, {464, 1280, 464}, {580, 400, 336}, {480, 40, 1}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(dialog_width(c.max, c.window), c.expected) << c.window;
}

TEST_F(DialogParts, TheFooterPutsItsFirstButtonAtTheRightEdge) {
    frame([] {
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
    const std::string before = text;
    const auto body = [&] { readonly_text_view("Ergebnis", text); };
    frame(body);
    const AccessNode* view = find("textbox", "Ergebnis");
    ASSERT_NE(view, nullptr);
    ImGuiIO& io = ImGui::GetIO();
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
    frame([&] { readonly_text_view("Geheimer Wert", secret, 0, true); });
    ASSERT_NE(find("textbox", "Geheimer Wert"), nullptr);
    EXPECT_EQ(find("textbox", "Geheimer Wert")->value, "");
}

}  // namespace
}  // namespace trelvik
