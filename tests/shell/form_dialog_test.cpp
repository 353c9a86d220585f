/*
 * Exercises the form dialog from opening to sending: its size, keyboard focus, validation, greyed
 * states, and the side paths for invitations, passwords, approvals and drafts. A test builds a
 * Form, stores it in the app's dialogs and draws frames; typing changes the fields of that stored
 * form, and submitting turns them into a logged request that carries the form's id. Replies are
 * not simulated by a backend, so tests clear the set of actions in flight or fill in a result by
 * hand. Some checks look into the toolkit's internals, where text and scroll positions can outlive
 * or escape what the access tree shows.
 */
#include "shell/form_dialog.hpp"

#include <cstring>

#include <imgui_internal.h>

#include "dialog_test_support.hpp"
#include "model/documentation_forms.hpp"
#include "model/server_form.hpp"

namespace trelvik::testing {
namespace {

class FormDialog : public DialogFixture {
protected:
    // The returned reference points into app->dialogs.form, so it is good only until that form is
    // closed or replaced.
    Form& put(Form form) {
        app->dialogs.open_form(std::move(form));
        return *app->dialogs.form;
    }
    static float dialog_width_on_screen() {
        for (const AccessNode& node : access_tree().nodes())
            if (node.role == "dialog" && node.id == "form") return node.rect.w;
        return -1;
    }
    // False for a greyed widget and also for one that is not on screen, so a false result alone
    // does not prove that the widget was drawn.
    static bool enabled(const std::string& role, const std::string& label) {
        const AccessNode* node = find(role, label);
        return node && node->enabled;
    }
    // Whether the toolkit's edit copies still hold the text anywhere.
    static bool toolkit_holds(const std::string& text) {
        // The search runs over the full capacity of each buffer, not just its current size,
        // because characters beyond the end of a shortened or cleared text would still be in
        // memory.
        const ImGuiInputTextState& state = GImGui->InputTextState;
        const auto holds = [&](const char* data, std::size_t size) {
            return data && std::string_view(data, size).find(text) != std::string_view::npos;
        };
        // The wide buffer is narrowed to 7 bits per character so it can be searched as a plain
        // string. That is exact for ASCII, so the text looked for has to be ASCII.
        std::string wide;
        for (int i = 0; i < state.TextW.Capacity; ++i) wide += static_cast<char>(state.TextW.Data[i] & 0x7f);
        return holds(state.TextA.Data, static_cast<std::size_t>(state.TextA.Capacity)) ||
               holds(state.InitialTextA.Data, static_cast<std::size_t>(state.InitialTextA.Capacity)) ||
               wide.find(text) != std::string::npos;
    }
};

TEST_F(FormDialog, WidthFollowsTheFieldsAndTheWindow) {
    struct Case {
        const char* name;
        int fields;
        bool inventory;
        float window;
        float expected;
    };
    // Up to two plain fields give 464 here; a third field or an inventory widens the dialog to
    // 580. In the narrow window the limit is the window less 64, so 400 gives 336.
    const Case cases[] = {
        {"two fields", 2, false, 1280, 464},
        {"three fields", 3, false, 1280, 580},
        {"an inventory", 1, true, 1280, 580},
        {"narrow window", 3, false, 400, 336},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImGui::GetIO().DisplaySize = ImVec2(c.window, 860);
        Form form = Form::create("Titel", "backup");
        for (int i = 0; i < c.fields; ++i)
            form.field("f" + std::to_string(i), "Feld " + std::to_string(i), "", FieldKind::Text);
        if (c.inventory) form.inventory = InventorySelection{};
        put(std::move(form));
        show();
        EXPECT_FLOAT_EQ(dialog_width_on_screen(), c.expected);
    }
}

TEST_F(FormDialog, BodyHeightShrinksWithAnErrorButNeverBelow64) {
    // The body gets the window height less 208, and an error takes another 64: 860 gives 652 or
    // 588. For 250 with an error that would be -22, which is raised to the minimum of 64.
    EXPECT_FLOAT_EQ(form_body_max_height(860, false), 652);
    EXPECT_FLOAT_EQ(form_body_max_height(860, true), 588);
    EXPECT_FLOAT_EQ(form_body_max_height(250, true), 64);
}

TEST_F(FormDialog, TheServerFormSendsWhatWasTyped) {
    // With null instead of a server the form is the one for adding, as the heading below confirms.
    put(server_form(nullptr, app->state()));
    const std::uint64_t id = app->dialogs.form->id;
    show();
    EXPECT_TRUE(shown("heading", "Server hinzufügen"));
    EXPECT_FALSE(shown("textbox", "Port"));  // advanced fields start closed
    type("textbox", "Servername", "web-01");
    type("textbox", "Adresse", "10.1.1.1");
    // Opens the advanced part; the port and inventory fields are not in the access tree before
    // this click.
    click("button", "Zugang und weitere Angaben");
    ASSERT_TRUE(shown("textbox", "Port"));
    EXPECT_TRUE(shown("heading", "Inventar"));
    type("textbox", "Dienste, durch Komma getrennt", "ssh, https");
    click("button", "Speichern");

    const BackendRequest* request = sent("save-server");
    ASSERT_NE(request, nullptr);
    // The request carries the id of the form it came from, which ties the later reply to this form
    // and not to one opened since.
    EXPECT_EQ(request->route.request_id, id);
    // The whole object is compared, so fields left alone count as well: they go out as empty texts
    // or with their defaults. The port is sent as a number, and the services text is split at the
    // comma, without the space, into an array.
    EXPECT_EQ(request->args["server"], json({{"environment", "Unbekannt"},
                                             {"host", "10.1.1.1"},
                                             {"keyId", ""},
                                             {"name", "web-01"},
                                             {"network", ""},
                                             {"os", ""},
                                             {"owner", ""},
                                             {"port", 22},
                                             {"project", "Meine Server"},
                                             {"protocol", "SSH"},
                                             {"purpose", ""},
                                             {"role", ""},
                                             {"services", {"ssh", "https"}},
                                             {"user", ""}}));
    EXPECT_TRUE(app->dialogs.form.has_value());  // closed by the reply, not by the click
}

TEST_F(FormDialog, EachFailedSubmitIsAnnouncedAgain) {
    // The template leaves the port empty, which is not a whole number, so submitting fails before
    // anything is sent.
    put(server_form({{"name", "aus Vorlage"}}, app->state()));  // a template without a port
    show();
    click("button", "Speichern");
    const AccessNode* first = find("alert", "Port: ganze Zahl eingeben.");
    ASSERT_NE(first, nullptr);
    // The id is copied because the next click draws new frames, and the node may not outlive them.
    const std::string first_id = first->id;
    click("button", "Speichern");
    const AccessNode* second = find("alert", "Port: ganze Zahl eingeben.");
    ASSERT_NE(second, nullptr);
    // The message is the same both times; only a new id makes the second alert a new one for
    // whoever reads the access tree.
    EXPECT_NE(second->id, first_id);
    EXPECT_EQ(count_sent("save-server"), 0);
}

TEST_F(FormDialog, EscapeAndCancelCloseAndLeaveNoPasswordBehind) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Abbrechen");
        put(Form::create("Sicherung", "backup").field("password", "Passphrase", "", FieldKind::Password));
        show();
        type("password", "Passphrase", "hunter2-geheim");
        // Makes sure the password really arrived in the form; otherwise the checks that it is gone
        // would pass without proving anything.
        ASSERT_EQ(app->dialogs.form->fields[0].value, "hunter2-geheim");
        EXPECT_EQ(find("password", "Passphrase")->value, "");  // never in the access tree
        if (escape) press_key(GLFW_KEY_ESCAPE);
        else click("button", "Abbrechen");
        EXPECT_FALSE(app->dialogs.form.has_value());
        // The toolkit keeps its own copies of the text being edited in global state, which
        // outlives the dialog, so closing has to clear those as well.
        EXPECT_FALSE(toolkit_holds("hunter2-geheim"));
        EXPECT_EQ(count_sent("backup"), 0);
        show();
        EXPECT_TRUE(HeadlessGui::dialogs().empty());
    }
}

TEST_F(FormDialog, EscapeWithCtrlDoesNotClose) {
    put(Form::create("Sicherung", "backup"));
    show();
    // Only Escape without Ctrl counts as closing the form.
    press_key(GLFW_KEY_ESCAPE, true);
    EXPECT_TRUE(app->dialogs.form.has_value());
}

TEST_F(FormDialog, WhileTheActionRunsTheFormIsGreyedAndCancelOnlyClosesTheDialog) {
    put(Form::create("Notiz", "backup").field("title", "Titel", "", FieldKind::Text));
    // Marks the action as running without sending anything, which is all the dialog needs to
    // switch to its busy state.
    app->conn.in_flight.insert("backup");
    show();
    EXPECT_FALSE(enabled("textbox", "Titel"));
    EXPECT_FALSE(enabled("button", "Exportieren"));
    EXPECT_TRUE(shown("text", "Vorgang läuft \u2026"));
    EXPECT_FALSE(shown("button", "Abbrechen"));
    // While the action runs this button stands in place of "Abbrechen". It removes the form but
    // leaves the action in flight, as the last check shows.
    click("button", "Dialog schließen");
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->conn.in_flight.count("backup"), 1u);
}

TEST_F(FormDialog, AReadOnlyStoreKeepsTheInputButRefusesTheWrite) {
    edit_state(*app, [&](json& s) { s["context"]["readOnly"] = true; });
    // The action has to be one that writes to the store, since the refusal depends on it.
    put(Form::create("Notiz", "save-note").field("title", "Titel", "bleibt", FieldKind::Text));
    show();
    EXPECT_TRUE(shown("text", "Dieser Arbeitsbereich ist schreibgeschützt. Deine Eingaben bleiben erhalten."));
    EXPECT_FALSE(enabled("button", "Speichern"));
    EXPECT_FALSE(enabled("textbox", "Titel"));
    // Greying the field must not empty it, or the user's input would be lost.
    EXPECT_EQ(app->dialogs.form->fields[0].value, "bleibt");
}

TEST_F(FormDialog, AJoinFormNeedsTheCheckOfTheCurrentCode) {
    put(Form::create("Beitreten", "team-join")
            .field("invitation", "Einladungscode", "", FieldKind::Text)
            .with_confirmation("Ich habe die Adresse geprüft."));
    show();
    // Without a code there is nothing to check, so the button starts greyed.
    EXPECT_FALSE(enabled("button", "Einladung prüfen"));
    EXPECT_TRUE(shown("text", "Vor dem Beitritt die Adresse des Teamdienstes prüfen."));
    type("textbox", "Einladungscode", "CODE-1");
    click("button", "Einladung prüfen");
    const BackendRequest* check = sent("team-preview-invitation");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->args["invitation"], "CODE-1");
    // As with a submit, the check is sent under the id of the open form.
    EXPECT_EQ(check->route.request_id, app->dialogs.form->id);

    // Plays the part of the reply: the action is no longer in flight, and the preview is stored
    // together with a fingerprint of the form as it is now.
    app->conn.in_flight.clear();
    app->dialogs.form->invitation_preview =
        InvitationPreview{invitation_fingerprint(*app->dialogs.form), "team.example:443"};
    frame();
    EXPECT_TRUE(shown("text", "Teamdienst: team.example:443"));
    EXPECT_FALSE(shown("button", "Einladung prüfen"));
    click("checkbox", "Ich habe die Adresse geprüft.");
    EXPECT_TRUE(enabled("button", "Einladung annehmen"));

    // The changed code gives another fingerprint than the stored one, so the dialog goes back to
    // asking for a check, although the confirmation had been ticked.
    type("textbox", "Einladungscode", "2");  // one character more: the check no longer holds
    EXPECT_TRUE(shown("button", "Einladung prüfen"));
    EXPECT_FALSE(enabled("button", "Einladung annehmen"));
}

TEST_F(FormDialog, AFormOpensWithItsFirstTextFieldTakingTheKeyboard) {
    put(Form::create("Zugang", "save-credential")
            .field("kind", "Art", "a", FieldKind::Select, {{"a", "A"}, {"b", "B"}})
            .field("title", "Titel", "", FieldKind::Text)
            .field("user", "Benutzer", "", FieldKind::Text));
    show();
    // The select comes first in the form but is passed over: the keyboard goes to the first field
    // that takes text.
    EXPECT_EQ(access_tree().to_json()["focus"], "form-field/title");
    // Once open, the keyboard stays where the user puts it.
    click("textbox", "Benutzer");
    // Several more frames are drawn to show that the initial focus is given once and not taken
    // back in each frame.
    show();
    EXPECT_EQ(access_tree().to_json()["focus"], "form-field/user");
}

TEST_F(FormDialog, AListOfThousandsOfHostsScrollsInItsOwnBoxAndTheConfirmationStaysInView) {
    std::string hosts;
    // Two thousand lines are far taller than the window, so without a scrolling box of its own the
    // message would push the checkbox out of view.
    for (int i = 0; i < 2000; ++i) hosts += "host-" + std::to_string(i) + " · 10.0.0." + std::to_string(i % 250) + "\n";
    Form form = Form::create("SSH-Import prüfen", "import-ssh")
                    .with_confirmation("Diese Einträge importieren. Vorhandene Ziele überspringen.");
    form.message = hosts;
    put(std::move(form));
    show();
    const AccessNode* box = find("checkbox", "Diese Einträge importieren. Vorhandene Ziele überspringen.");
    ASSERT_NE(box, nullptr);
    // 860 is the fixture's window height: the lower edge of the checkbox has to lie above the
    // window's bottom.
    EXPECT_LT(box->rect.y + box->rect.h, 860);
    click("checkbox", "Diese Einträge importieren. Vorhandene Ziele überspringen.");
    EXPECT_TRUE(enabled("button", "Bestätigen"));
}

TEST_F(FormDialog, TheGeneratorAsksForAPasswordWithItsOptions) {
    Form form = Form::create("Zugang", "save-credential").field("secret", "Passwort", "", FieldKind::Password);
    form.generator = PasswordGeneratorOptions{20, false, true, true, true, false, false};
    put(std::move(form));
    show();
    // The options stay hidden until the generator is opened by its button.
    EXPECT_FALSE(shown("checkbox", "Klassisches VNC: 8 ASCII-Zeichen"));
    click("button", "Passwort erzeugen");
    ASSERT_TRUE(shown("checkbox", "Klassisches VNC: 8 ASCII-Zeichen"));
    EXPECT_TRUE(enabled("checkbox", "a\u2013z"));
    // Switches the symbols on; they were off in the options above, which is why the request below
    // has them as true.
    click("checkbox", "Sonderzeichen");
    click("button", "Neues Passwort ins Formular einsetzen");
    const BackendRequest* request = sent("generate-password");
    ASSERT_NE(request, nullptr);
    // Here the form's id is also part of the arguments, under requestId.
    EXPECT_EQ(request->args, json({{"requestId", app->dialogs.form->id},
                                   {"length", 20},
                                   {"lower", true},
                                   {"upper", true},
                                   {"digits", true},
                                   {"symbols", true},
                                   {"vnc", false}}));
    // The classic VNC password has a fixed form of 8 characters, so the length and the choice of
    // letters are greyed while it is ticked.
    click("checkbox", "Klassisches VNC: 8 ASCII-Zeichen");
    EXPECT_FALSE(enabled("checkbox", "a\u2013z"));
    EXPECT_FALSE(enabled("textbox", "Länge"));
}

TEST_F(FormDialog, TheAiBannerBringsTheRequestToTheFront) {
    // The expiry lies 125 seconds after the fixture's clock, which the banner shows as 2:05.
    app->status = {
        {"broker", {{"pending", json::array({{{"id", "a1"}, {"expires", 1'700'000'125}, {"command", "ls"}}})}}}};
    quiet_status();
    put(Form::create("Notiz", "backup"));
    show();
    EXPECT_TRUE(shown("text", "1 offene KI-Anfrage(n) · Bestandsverwaltung · noch 2:05 min"));
    click("button", "Anfrage prüfen");
    EXPECT_EQ(app->dialogs.shown_approval, "a1");
    show();
    // Only the approval is drawn now, yet the form stays stored behind it, so what was entered
    // there is not lost.
    EXPECT_EQ(HeadlessGui::dialogs(), std::vector<std::string>{"approval"});
    EXPECT_TRUE(app->dialogs.form.has_value());
}

TEST_F(FormDialog, AStoredDraftCanBeReviewedFromAWriteForm) {
    edit_state(*app, [&](json& s) { s["context"]["pending"] = "entwurf-1"; });
    put(Form::create("Notiz", "save-note"));
    show();
    // Leads away from the form: it is closed, and the members tab of the workspaces page opens in
    // its place.
    click("button", "Gespeicherten Entwurf prüfen");
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->nav.page(), Page::Workspaces);
    EXPECT_TRUE(app->team.members_tab());

    // The stored draft is still there, so it is the form's action that decides whether the button
    // shows.
    put(Form::create("Sicherung", "backup"));  // not a write: no draft button
    show();
    EXPECT_FALSE(shown("button", "Gespeicherten Entwurf prüfen"));
}

TEST_F(FormDialog, AdvancedToggleStandsBeforeTheFirstAdvancedFieldOnly) {
    Form form = Form::create("Zugang", "save-credential")
                    .field("name", "Name", "", FieldKind::Text)
                    .field("url", "Dienst-URL", "", FieldKind::Text);
    // Marks just the second field as advanced, so the toggle has to come below "Name", which the
    // comparison of the two heights checks.
    form.fields[1].advanced = true;
    put(std::move(form));
    show();
    const AccessNode* toggle = find("button", "Repository und Dienst-URL");
    const AccessNode* name = find("textbox", "Name");
    ASSERT_TRUE(toggle && name);
    EXPECT_GT(toggle->rect.y, name->rect.y);
    // Unchecked means the advanced part is closed.
    EXPECT_EQ(toggle->checked, false);

    // A form without advanced fields has nothing to open, so it gets no toggle.
    put(Form::create("Notiz", "backup").field("a", "A", "", FieldKind::Text));
    show();
    EXPECT_FALSE(shown("button", "Zugang und weitere Angaben"));
}

TEST_F(FormDialog, ConfirmationNeedsAPreviewOrAnExpectedKey) {
    struct Case {
        const char* name;
        std::string action;
        json params;
        bool inventory, preview;
        bool expected;
    };
    // A plain form can be confirmed at once. One with an inventory first needs its preview, even
    // an empty one. A key assignment needs the expected key, unless it removes the key.
    const Case cases[] = {
        {"plain", "archive-server", json::object(), false, false, true},
        {"inventory without preview", "team-create", json::object(), true, false, false},
        {"inventory with preview", "team-create", json::object(), true, true, true},
        {"key assignment without key", "assign-key", json::object(), false, false, false},
        {"key assignment with key", "assign-key", {{"expectedKeyId", "k1"}}, false, false, true},
        {"key removal", "assign-key", {{"remove", true}}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form form = Form::create("T", c.action).with_params(c.params).with_confirmation("Ja");
        if (c.inventory) form.inventory = InventorySelection{};
        // Writes through the inventory, so a case with a preview must also have an inventory.
        if (c.preview) form.inventory->preview = json::object();
        EXPECT_EQ(confirmation_enabled(form), c.expected);
    }
}

}  // namespace
}  // namespace trelvik::testing

namespace trelvik::testing {
namespace {

TEST_F(FormDialog, TabReachesEveryControlInOrderAndSpacePressesIt) {
    ImGuiIO& io = ImGui::GetIO();
    // Tab and Space reach the toolkit only through these entries, and Space presses a focused
    // control only with keyboard navigation switched on.
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the window has it
    put(Form::create("Sicherung", "backup")
            .field("a", "Erstes", "", FieldKind::Text)
            .field("b", "Zweites", "", FieldKind::Text)
            .with_confirmation("Ja, sichern"));
    show();
    // The Tab presses below are counted from the first field, so the test stops here if the
    // keyboard starts elsewhere.
    ASSERT_EQ(access_tree().to_json()["focus"], "form-field/a");
    press_key(GLFW_KEY_TAB);
    show();
    EXPECT_EQ(access_tree().to_json()["focus"], "form-field/b");
    press_key(GLFW_KEY_TAB);  // onto the confirmation
    press_key(GLFW_KEY_SPACE);
    show();
    EXPECT_TRUE(app->dialogs.form->confirmed);
    press_key(GLFW_KEY_TAB);  // "Exportieren"
    press_key(GLFW_KEY_TAB);  // "Abbrechen"
    press_key(GLFW_KEY_SPACE);
    show();
    EXPECT_FALSE(app->dialogs.form.has_value());
    // Shows that Space hit "Abbrechen" and not the submit button one step before it, since both
    // could end with the form closed.
    EXPECT_EQ(count_sent("backup"), 0);
}

TEST_F(FormDialog, TheNoteTextTakesTabTypingAndLineBreaksAndTabMovesOn) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    put(note_form(nullptr, "s1"));
    const std::uint64_t id = app->dialogs.form->id;
    show();
    ASSERT_EQ(access_tree().to_json()["focus"], "form-field/title");
    io.AddInputCharactersUTF8("Plan");
    press_key(GLFW_KEY_TAB);
    show();
    ASSERT_EQ(access_tree().to_json()["focus"], "form-field/text");
    // Long enough to be wider than the field, so it has to wrap.
    const std::string long_line(300, 'x');
    io.AddInputCharactersUTF8(long_line.c_str());
    // Lets the field take in the queued characters before Enter is pressed, so the line break
    // lands after them.
    frame();
    press_key(GLFW_KEY_ENTER);
    io.AddInputCharactersUTF8("Ende");
    frame();
    // The field keeps its size however long the line: it wraps and scrolls.
    const AccessNode* field = find("textbox", "Dokumentation");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->value, long_line + "\nEnde");
    // A field that grew with its content would push the rest of the form down; the bound catches
    // that.
    EXPECT_LT(field->rect.h, 200);
    // In this field Enter breaks the line, but Tab moves on instead of inserting a tab character.
    press_key(GLFW_KEY_TAB);
    show();
    EXPECT_NE(access_tree().to_json()["focus"], "form-field/text");
    click("button", "Speichern");
    const BackendRequest* request = sent("save-note");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->route.request_id, id);
    EXPECT_EQ(request->args["note"]["title"], "Plan");
    EXPECT_EQ(request->args["note"]["text"], long_line + "\nEnde");
}

TEST_F(FormDialog, AMultiLineFieldFirstInAFormTakesTheKeyboard) {
    put(Form::create("Import", "import-ssh-config").field("text", "Inhalt", "", FieldKind::Multiline));
    // A multi-line field counts as a text field for the initial focus, and the typed text arrives
    // without a click first.
    show();
    EXPECT_EQ(access_tree().to_json()["focus"], "form-field/text");
    ImGui::GetIO().AddInputCharactersUTF8("Host web");
    frame();
    EXPECT_EQ(app->dialogs.form->fields[0].value, "Host web");
}

TEST_F(FormDialog, TabKeepsTheFocusedFieldInsideTheBodyWithAMargin) {
    // The 212 points are 420 less the fixed 208, so twelve fields cannot fit and the body has to
    // scroll.
    ImGui::GetIO().DisplaySize = ImVec2(1280, 420);  // the body gets 212 points: about five fields
    ImGui::GetIO().KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    Form form = Form::create("Viele Felder", "backup");
    for (int i = 0; i < 12; ++i) form.field("f" + std::to_string(i), "Feld " + std::to_string(i), "", FieldKind::Text);
    put(std::move(form));
    show();
    click("textbox", "Feld 0");
    // Eight steps from "Feld 0" end on "Feld 8", which lies below the part visible at first.
    for (int i = 0; i < 8; ++i) press_key(GLFW_KEY_TAB);
    show();
    // The scroll position is not in the access tree, so the body is looked up among the toolkit's
    // windows by a part of its name.
    ImGuiWindow* body = nullptr;
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::strstr(window->Name, "form-body")) body = window;
    ASSERT_NE(body, nullptr);
    const AccessNode* field = find("textbox", "Feld 8");
    ASSERT_NE(field, nullptr);
    EXPECT_GT(body->Scroll.y, 0);
    EXPECT_GE(field->rect.y, body->Pos.y);
    // At least 28 points must remain below the field, so that it does not stick to the lower edge;
    // the half point allows for rounding.
    EXPECT_LE(field->rect.y + field->rect.h + 28, body->Pos.y + body->Size.y + 0.5f);
}

}  // namespace
}  // namespace trelvik::testing
