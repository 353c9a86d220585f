/*
 * Checks the form editors by their layout numbers and by what they record in the access tree after
 * simulated mouse and keyboard input. The field tests own a FormField and pass it to field_row,
 * which writes edits straight into its value, so the field has to outlive the frames. The click
 * helper finds a widget by role and label in a freshly drawn frame, so the body must already draw
 * it in its present state.
 */
#include "look/field_editors.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/access_tree.hpp"
#include "../support/headless_gui.hpp"

namespace trelvik {
namespace {

class FieldEditors : public testing::HeadlessGuiTest {
protected:
    float window_width = 700;

    FieldEditors() : HeadlessGuiTest(ImVec2(1000, 700)) {}

    // One frame with `body` in a window whose content is `window_width` wide.
    void frame(const std::function<void()>& body) {
        // The padding is added on both sides, so the width a test sets is the one the row has for
        // label and editor.
        frame_in_window("form", ImVec2(window_width + 2 * ImGui::GetStyle().WindowPadding.x, 600), body);
    }
    static const AccessNode* find(const std::string& role, const std::string& label) { return find_node(role, label); }
    // Takes four frames: one to find where the widget stands now, then hover, press and release.
    // The mouse button is up again afterwards, but the pointer stays on the widget. A failed
    // ASSERT leaves only this helper, so the calling test still goes on.
    void click(const std::string& role, const std::string& label, const std::function<void()>& body) {
        frame(body);
        const AccessNode* node = find(role, label);
        ASSERT_NE(node, nullptr) << role << " " << label;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(node->rect.x + node->rect.w / 2, node->rect.y + node->rect.h / 2);
        frame(body);
        io.MouseDown[0] = true;
        frame(body);
        io.MouseDown[0] = false;
        frame(body);
    }
};

TEST_F(FieldEditors, LabelPlacementByWidthAndKind) {
    struct Case {
        FieldKind kind;
        float width;
        bool stacked;
        float column;
    };
    // At 471 points the label is stacked and gets no column; from 472 it stands beside the editor.
    // The expected columns fit 31 percent of the width with a limit of 186: 472 * 0.31 = 146.32,
    // 600 * 0.31 is exactly 186, and 700 would give 217 but stays at 186. Multiline is stacked
    // even at 2000.
    const Case cases[] = {
        {FieldKind::Text, 471, true, 0},      {FieldKind::Text, 472, false, 146.32f},
        {FieldKind::Text, 700, false, 186},   {FieldKind::Password, 600, false, 186},
        {FieldKind::Multiline, 700, true, 0}, {FieldKind::Multiline, 2000, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const FieldLayout layout = field_layout(c.kind, c.width);
        EXPECT_EQ(layout.stacked, c.stacked);
        EXPECT_NEAR(layout.label_width, c.column, 0.01);
    }
}

TEST_F(FieldEditors, TheLabelStandsBesideTheEditorInAWideRowAndAboveInANarrowOne) {
    FormField field{"name", "Servername", "", FieldKind::Text};
    // One width on each side of the 472 point limit.
    for (const float width : {700.0f, 400.0f}) {
        SCOPED_TRACE(width);
        window_width = width;
        frame([&] { field_row(field); });
        frame([&] { field_row(field); });
        // Label and editor are recorded under the same name, so the role tells them apart.
        const AccessNode* label = find("text", "Servername");
        const AccessNode* editor = find("textbox", "Servername");
        ASSERT_TRUE(label && editor);
        if (width >= 472) {
            EXPECT_NEAR(editor->rect.x - label->rect.x, 186 + ImGui::GetStyle().ItemSpacing.x, 0.5);
            EXPECT_LT(label->rect.y, editor->rect.y + editor->rect.h);
        } else {
            EXPECT_GE(editor->rect.y, label->rect.y + label->rect.h);
            EXPECT_FLOAT_EQ(editor->rect.x, label->rect.x);
        }
    }
}

TEST_F(FieldEditors, TypingEditsTheValueButNotAReadOnlyField) {
    FormField text{"host", "Adresse", "10.", FieldKind::Text};
    FormField fixed{"fp", "Fingerprint", "SHA256:x", FieldKind::ReadOnly};
    const auto body = [&] {
        field_row(text);
        field_row(fixed);
    };
    // Both fields get the same click and the same typing, so the unchanged fingerprint is due to
    // its kind and not to missing input.
    for (auto [field, label] : {std::pair{&text, "Adresse"}, std::pair{&fixed, "Fingerprint"}}) {
        click("textbox", label, body);
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_End] = 300;
        io.KeysDown[300] = true;
        frame(body);
        io.KeysDown[300] = false;
        io.AddInputCharactersUTF8("0.0.1");
        frame(body);
    }
    EXPECT_EQ(text.value, "10.0.0.1");
    EXPECT_EQ(fixed.value, "SHA256:x");
    EXPECT_EQ(find("textbox", "Adresse")->value, "10.0.0.1");
}

TEST_F(FieldEditors, APasswordNeverShowsItsValueToAccessibility) {
    FormField field{"password", "Passphrase", "geheim", FieldKind::Password};
    frame([&] { field_row(field); });
    const AccessNode* node = find("password", "Passphrase");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, "");
    EXPECT_EQ(node->checked, true) << "only that it holds a value, as the masked field shows";
    // The tick follows whether a value is held, so wiping the field must clear it in the next
    // frame.
    field.value.wipe();
    frame([&] { field_row(field); });
    EXPECT_EQ(find("password", "Passphrase")->checked, false);
}

TEST_F(FieldEditors, ACheckboxHoldsExactlyTrueOrFalse) {
    FormField field{"private", "Private Schlüssel", "1", FieldKind::Checkbox};
    const auto body = [&] { field_row(field); };
    frame(body);
    // Drawing alone rewrites the value: "1" is not "true", so it becomes "false" without a click.
    EXPECT_EQ(field.value, "false");
    EXPECT_EQ(find("checkbox", "Private Schlüssel")->checked, false);
    click("checkbox", "Private Schlüssel", body);
    EXPECT_EQ(field.value, "true");
}

TEST_F(FieldEditors, AChoiceShowsItsLabelAndTakesTheChosenValue) {
    FormField field{"keyId",
                    "SSH-Schlüssel",
                    "k9",
                    FieldKind::Select,
                    {{"", "Nicht zugeordnet"}, {"k1", "deploy"}, {"k2", "backup"}}};
    // No option has the value "k9", so the face shows the prompt and not the unknown key.
    EXPECT_EQ(select_face(field), "Bitte wählen");
    const auto body = [&] { field_row(field); };
    frame(body);
    EXPECT_EQ(find("combobox", "SSH-Schlüssel")->value, "Bitte wählen");
    click("combobox", "SSH-Schlüssel", body);
    // The item is looked up after another frame, so the list has to stay open between the two
    // clicks.
    click("menuitem", "backup", body);
    EXPECT_EQ(field.value, "k2");
    EXPECT_EQ(select_face(field), "backup");
    click("combobox", "SSH-Schlüssel", body);
    click("menuitem", "Nicht zugeordnet", body);
    EXPECT_EQ(field.value, "");
}

TEST_F(FieldEditors, AHintStandsBelowItsEditor) {
    FormField field{"url", "Dienst-URL", "", FieldKind::Text};
    field.hint = "Mit https:// beginnen.";
    frame([&] { field_row(field); });
    const AccessNode* hint = find("text", "Mit https:// beginnen.");
    const AccessNode* editor = find("textbox", "Dienst-URL");
    ASSERT_TRUE(hint && editor);
    // At the default 700 points the label stands beside the editor, so this covers the hint in the
    // wide layout.
    EXPECT_GE(hint->rect.y, editor->rect.y + editor->rect.h);
}

TEST_F(FieldEditors, TheDisclosureToggleFlipsItsFlagAndReportsIt) {
    bool open = false;
    const auto body = [&] { disclosure_toggle("Passwort erzeugen", open); };
    click("button", "Passwort erzeugen", body);
    EXPECT_TRUE(open);
    // For this button the tick tells whether the section is open, and it is already right in the
    // frame of the release.
    EXPECT_EQ(find("button", "Passwort erzeugen")->checked, true);
    click("button", "Passwort erzeugen", body);
    EXPECT_FALSE(open);
}

TEST_F(FieldEditors, GeneratorLengthStaysWithin8And256AndDisabledMeansGreyed) {
    // The length starts below the range on purpose. Drawing the options corrects it in the
    // caller's struct without any typing: 3 becomes 8, and 1000 becomes 256.
    PasswordGeneratorOptions generator{3, true, true, true, true, true, false};
    frame([&] { password_generator_options(generator, true); });
    EXPECT_EQ(generator.length, 8u);
    generator.length = 1000;
    frame([&] { password_generator_options(generator, true); });
    EXPECT_EQ(generator.length, 256u);
    EXPECT_TRUE(find("checkbox", "0\u20139")->enabled);
    // Disabled options are still drawn and recorded, so they can be found and only their enabled
    // flag changes.
    frame([&] { password_generator_options(generator, false); });
    for (const char* label : {"a\u2013z", "A\u2013Z", "0\u20139", "Sonderzeichen"})
        EXPECT_FALSE(find("checkbox", label)->enabled);
    EXPECT_FALSE(find("textbox", "Länge")->enabled);
}

}  // namespace
}  // namespace trelvik
