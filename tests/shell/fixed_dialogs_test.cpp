/*
 * Exercises the dialogs that show a revealed secret, a scanned host key, a text output and a
 * pending approval. None of them is opened by a call: a test writes the value into the app's
 * state, draws frames until the layout has settled, and the dialog appears. It then acts on
 * widgets by role and label through the access tree, and reads the outcome from the same state,
 * from the clipboard or from the log of sent requests. Two tests call the layout and wording
 * helpers directly, without drawing.
 */
#include "shell/fixed_dialogs.hpp"

#include "dialog_test_support.hpp"
#include "look/dialog_parts.hpp"

namespace trelvik::testing {
namespace {

class FixedDialogs : public DialogFixture {
protected:
    // Takes the first dialog with this id, and returns -1 when none is on screen, so that a
    // missing dialog fails the width comparison instead of dereferencing null.
    static float dialog_width_of(const std::string& id) {
        for (const AccessNode& node : access_tree().nodes())
            if (node.role == "dialog" && node.id == id) return node.rect.w;
        return -1;
    }
    static float height_of(const std::string& role, const std::string& label) {
        const AccessNode* node = find(role, label);
        return node ? node->rect.h : -1;
    }
    // Replaces the whole status, so the given record is the only pending request afterwards.
    void approval(json record) {
        app->status = {{"broker", {{"pending", json::array({std::move(record)})}}}};
        quiet_status();
    }
};

// In a window 500 wide both dialogs get 500 - 64 = 436.
TEST_F(FixedDialogs, WidthsKeep64PointsOfTheWindowFree) {
    ImGui::GetIO().DisplaySize = ImVec2(500, 860);
    app->secrets.revealed.replace("s3cret", clock.now());
    show();
    EXPECT_FLOAT_EQ(dialog_width_of("secret"), 436);
    app->secrets.revealed.wipe();
    // A record with nothing but an id is enough for the approval to be drawn.
    approval({{"id", "a1"}});
    show();
    EXPECT_FLOAT_EQ(dialog_width_of("approval"), 436);
}

TEST_F(FixedDialogs, TheSecretAreaFollowsTheWindowHeight) {
    // The space left after the fixed part is held between the two limits: 600 - 260 = 340 is cut
    // to 220, 280 - 260 = 20 is raised to 40, and 400 - 260 = 140 lies between them and is kept.
    EXPECT_FLOAT_EQ(scroll_height(600, 260, 40, 220), 220);
    EXPECT_FLOAT_EQ(scroll_height(280, 260, 40, 220), 40);
    EXPECT_FLOAT_EQ(scroll_height(400, 260, 40, 220), 140);
}

TEST_F(FixedDialogs, EscapeEndsEveryFixedDialogButTheApproval) {
    app->secrets.revealed.replace("s3cret", clock.now());
    show();
    press_key(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(app->secrets.revealed.text.empty());

    app->dialogs.host_key_scan = json{{"scanId", "x"}};
    show();
    press_key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(app->dialogs.host_key_scan);
    // Escape must count as leaving the scan unconfirmed, so no confirmation may have gone out.
    EXPECT_EQ(count_sent("host-confirm"), 0);

    app->dialogs.output_dialog = std::make_pair(std::string("Ergebnis der SSH-Prüfung"), std::string("ok"));
    show();
    press_key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(app->dialogs.output_dialog);

    approval({{"id", "a1"}});
    show();
    press_key(GLFW_KEY_ESCAPE);
    // These further frames give a dialog that was closing time to vanish, so the check below would
    // notice it.
    show();
    EXPECT_EQ(HeadlessGui::dialogs(), std::vector<std::string>{"approval"});
}

TEST_F(FixedDialogs, CopyingKeepsTheSecretOpenClosingWipesIt) {
    app->secrets.revealed.replace("s3cret-wert", clock.now());
    show();
    const AccessNode* view = find("textbox", "Geheimer Wert");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->value, "");  // the secret never reaches the access tree
    click("button", "Für 30 Sekunden kopieren");
    EXPECT_EQ(clipboard.text, "s3cret-wert");
    EXPECT_TRUE(app->secrets.clipboard_guard.armed());
    // Copying must leave the dialog usable; the text goes only with the close button below.
    EXPECT_EQ(app->secrets.revealed.text, "s3cret-wert");
    click("button", "Schließen");
    EXPECT_TRUE(app->secrets.revealed.text.empty());
}

// Ctrl+C in the view copies the selection under the same 30-second guard as the
// copy button; the toolkit's own copy of the shown text never reaches a clipboard.
TEST_F(FixedDialogs, CopyingASelectionOfTheSecretArmsTheGuard) {
    // The toolkit looks up its editing keys through KeyMap, which holds indices into KeysDown.
    // Without these two entries the presses of Home and Right below would not move the caret.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    // A marker in the toolkit's own clipboard: if its built-in copy ran, the marker would be
    // overwritten and the last check in the loop would fail.
    ImGui::SetClipboardText("vorher");
    app->secrets.revealed.replace("s3cret-wert", clock.now());
    show();
    click("textbox", "Geheimer Wert");
    // The click leaves the caret somewhere in the middle of the text, so Ctrl+Home brings it to
    // the start first.
    press_key(GLFW_KEY_HOME, true);
    // Three steps with Shift held select "s3c". The keys are set by hand because press_key has no
    // Shift, and each release gets its own frame so that the next step counts as a new press.
    for (int step = 0; step < 3; ++step) {
        io.KeyShift = true;
        io.KeysDown[GLFW_KEY_RIGHT] = true;
        frame();
        io.KeysDown[GLFW_KEY_RIGHT] = false;
        io.KeyShift = false;
        frame();
    }
    for (const int key : {GLFW_KEY_C, GLFW_KEY_INSERT}) {
        SCOPED_TRACE(key);
        // Drops what the previous key left behind, so that Ctrl+Insert has to fill the clipboard
        // and arm the guard by itself.
        app->secrets.clear_copied();
        clipboard.text.reset();
        press_key(key, true);
        EXPECT_EQ(clipboard.text, "s3c");
        ASSERT_TRUE(app->secrets.clipboard_guard.armed());
        // The guard keeps the digest of the copied selection, not of the whole secret.
        EXPECT_EQ(app->secrets.clipboard_guard.digest, sha256_digest("s3c"));
        EXPECT_EQ(*app->secrets.clipboard_guard.deadline, clock.now() + std::chrono::seconds(30));
        EXPECT_STREQ(ImGui::GetClipboardText(), "vorher");
    }
    EXPECT_EQ(app->secrets.revealed.text, "s3cret-wert");  // copying keeps the dialog open

    // Time moves only by hand here. At 29 seconds the copy is still there; at 30, exactly on the
    // deadline, draining the events empties the clipboard and disarms the guard.
    clock.advance(std::chrono::seconds(29));
    app->drain_backend_events();
    EXPECT_EQ(clipboard.text, "s3c");
    clock.advance(std::chrono::seconds(1));
    app->drain_backend_events();
    EXPECT_EQ(clipboard.text, "");
    EXPECT_FALSE(app->secrets.clipboard_guard.armed());
}

TEST_F(FixedDialogs, HostKeyConfirmationCopiesTheScanMembers) {
    app->dialogs.host_key_scan = json{{"scanId", 7},
                                      {"host", "db.local"},
                                      {"port", "22"},
                                      {"fingerprint", "SHA256:abc"},
                                      {"notice", "Vergleiche den Fingerprint."}};
    show();
    EXPECT_TRUE(shown("heading", "Hostschlüssel unabhängig prüfen"));
    EXPECT_TRUE(shown("text", "db.local:\"22\""));  // a text port is written as JSON writes it
    EXPECT_TRUE(shown("text", "SHA256:abc"));
    click("button", "Fingerprint stimmt mit unabhängigem Zugang überein");
    const BackendRequest* request = sent("host-confirm");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->args["confirmed"], true);
    EXPECT_EQ(request->args["fingerprint"], "SHA256:abc");
    // The id went in as a number and has to come out as one, not as text.
    EXPECT_EQ(request->args["scanId"], 7);
    // The scan is dropped with the click, unlike a form, which waits for its reply.
    EXPECT_FALSE(app->dialogs.host_key_scan);
}

// The port is written as JSON: a number stays bare, a text keeps its quotes, and a missing one
// becomes null. A missing host leaves the part before the colon empty.
TEST_F(FixedDialogs, HostKeyServerLine) {
    EXPECT_EQ(host_key_server_line({{"host", "h"}, {"port", 2222}}), "h:2222");
    EXPECT_EQ(host_key_server_line({{"host", "h"}, {"port", "22"}}), "h:\"22\"");
    EXPECT_EQ(host_key_server_line(json::object()), ":null");
}

// Missing members are sent as null instead of stopping the confirmation or raising an error.
TEST_F(FixedDialogs, AHostScanWithoutIdsSendsNulls) {
    app->dialogs.host_key_scan = json::object();
    show();
    click("button", "Fingerprint stimmt mit unabhängigem Zugang überein");
    const BackendRequest* request = sent("host-confirm");
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->args["fingerprint"].is_null());
    EXPECT_TRUE(request->args["scanId"].is_null());
}

TEST_F(FixedDialogs, ApprovalWordingFollowsTheKind) {
    struct Case {
        const char* name;
        json kind;
        const char* title;
        const char* allow;
        const char* caption;
    };
    const Case cases[] = {
        {"catalog", "catalog", "KI möchte den Bestand aktualisieren", "Diese Änderungen einmal übernehmen",
         "Vorgesehene Änderungen"},
        {"command", "command", "KI möchte einen Befehl ausführen", "Diesen Befehl einmal erlauben",
         "Angeforderter Befehl"},
        {"no kind", nullptr, "KI möchte einen Befehl ausführen", "Diesen Befehl einmal erlauben",
         "Angeforderter Befehl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected "2:05" is the 125 seconds between this expiry and the fixture's clock.
        json record = {{"id", "a1"}, {"label", "Codex"}, {"command", "uptime"}, {"expires", 1'700'000'125}};
        // A null kind stands for a record without that member at all; such a record gets the
        // wording of a command.
        if (!c.kind.is_null()) record["kind"] = c.kind;
        approval(record);
        show();
        EXPECT_TRUE(shown("heading", c.title));
        EXPECT_TRUE(shown("button", c.allow));
        EXPECT_TRUE(shown("button", "Ablehnen"));
        EXPECT_TRUE(shown("text", "Noch 2:05 min"));
        const AccessNode* command = find("textbox", c.caption);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->value, "uptime");
    }
}

TEST_F(FixedDialogs, AnswersGoOutOnceWhileInFlight) {
    approval({{"id", "a1"}, {"kind", "catalog"}});
    show();
    click("button", "Ablehnen");
    // The first answer is still in flight, so this second click must not send another.
    click("button", "Ablehnen");
    EXPECT_EQ(count_sent("approve"), 1);
    EXPECT_EQ(sent("approve")->args, json({{"allow", false}, {"id", "a1"}}));
    // Takes the place of the backend's reply, after which answering is possible again. The log is
    // emptied too, because sent returns the first match and would otherwise find the refusal.
    app->conn.in_flight.clear();
    log->sent.clear();
    click("button", "Diese Änderungen einmal übernehmen");
    ASSERT_EQ(count_sent("approve"), 1);
    EXPECT_EQ(sent("approve")->args, json({{"allow", true}, {"id", "a1"}}));
    EXPECT_EQ(HeadlessGui::dialogs(), std::vector<std::string>{"approval"});  // stays until no longer listed
}

TEST_F(FixedDialogs, OutputShowsItsTitleAndText) {
    app->dialogs.output_dialog =
        std::make_pair(std::string("Ergebnis der SSH-Prüfung"), std::string("Zeile 1\nZeile 2"));
    show();
    EXPECT_TRUE(shown("heading", "Ergebnis der SSH-Prüfung"));
    // The title serves twice, as the heading and as the label of the text box, so the role tells
    // the two apart.
    const AccessNode* text = find("textbox", "Ergebnis der SSH-Prüfung");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->value, "Zeile 1\nZeile 2");
    click("button", "Schließen");
    EXPECT_FALSE(app->dialogs.output_dialog);
}

}  // namespace
}  // namespace trelvik::testing
