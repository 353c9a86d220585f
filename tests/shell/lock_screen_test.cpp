/*
 * Checks the screen shown while the store is locked, first its decisions and then the drawn card.
 * The model tests call functions for passphrase rules, Enter handling, layout, the face to show
 * and submission. The LockScreen tests feed status replies, type and click through a headless
 * window, and read the access tree and the request log. A recurring rule is that a submitted
 * passphrase leaves neither the App's strings nor ImGui's edit buffers holding a copy.
 */
#include "shell/lock_screen.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>

#include "../app/app_fixture.hpp"
#include "app/lock_card_model.hpp"
#include "platform/file_dialogs.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

// The unit may be several bytes long, so the result has `times` characters but unit.size() * times
// bytes. Zero times gives an empty string.
std::string repeat_text(std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// --- what the card decides ---------------------------------------------------

struct ProblemCase {
    const char* name;
    // False stands for setting up a new store, where length and repeat are checked; true stands
    // for unlocking, where any text that is not empty will do.
    bool exists;
    std::string passphrase;
    std::string repeat;
    const char* problem;  // nullptr: accepted
};

// The limits of 12 and 1,024 are tested on both sides. Eleven four-byte characters make 44 bytes
// and are still too short, and 1,024 two-byte characters make 2,048 bytes and are still accepted.
// Length is judged before equality, so "short" and "other" give the length message.
TEST(LockCardModel, PassphraseRulesCountCharactersNotBytesAndCheckLengthFirst) {
    const char* length = "Die Master-Passphrase muss 12 bis 1.024 Zeichen enthalten.";
    const char* mismatch = "Die Passphrasen stimmen nicht überein.";
    const ProblemCase cases[] = {
        {"11 characters", false, repeat_text("a", 11), repeat_text("a", 11), length},
        {"12 characters", false, repeat_text("a", 12), repeat_text("a", 12), nullptr},
        {"1024 characters", false, repeat_text("a", 1024), repeat_text("a", 1024), nullptr},
        {"1025 characters", false, repeat_text("a", 1025), repeat_text("a", 1025), length},
        {"twelve two-byte characters", false, repeat_text("ä", 12), repeat_text("ä", 12), nullptr},
        {"1024 two-byte characters", false, repeat_text("ä", 1024), repeat_text("ä", 1024), nullptr},
        {"1025 two-byte characters", false, repeat_text("ä", 1025), repeat_text("ä", 1025), length},
        {"eleven four-byte characters", false, repeat_text("\xF0\x9F\x94\x91", 11), repeat_text("\xF0\x9F\x94\x91", 11),
         length},
        {"same length, other text", false, "abcdefghijkl", "abcdefghijkX", mismatch},
        {"short and different: length first", false, "short", "other", length},
        {"empty set-up", false, "", "", length},
        {"unlock without text", true, "", "", "Gib deine Master-Passphrase ein."},
        {"unlock takes any length", true, "x", "", nullptr},
        {"unlock ignores the repeat field", true, "x", "y", nullptr},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> problem = passphrase_problem(c.exists, c.passphrase, c.repeat);
        if (c.problem) {
            // Stops before the dereference below if no problem was reported.
            ASSERT_TRUE(problem);
            EXPECT_EQ(*problem, c.problem);
        } else {
            // gtest evaluates the streamed message only when the check fails, and then the
            // optional holds a value.
            EXPECT_FALSE(problem) << *problem;
        }
    }
}

TEST(LockCardModel, EnterMovesOnFromAnEmptyRepeatAndSubmitsFromEitherFilledField) {
    struct Case {
        const char* name;
        // Enter makes a text field give up the keyboard, so it counts for a field when `pressed`
        // comes together with that field having been left. `pressed` alone is Enter somewhere
        // else, and leaving alone may be a mouse click.
        bool setting_up, pressed, left_first, left_repeat, repeat_empty;
        bool submit, focus_repeat;
    };
    // During set-up, Enter in the first field has two outcomes: with an empty repeat it moves the
    // focus there, with a filled one it submits. Enter in the repeat field submits even when it is
    // empty and leaves the refusal to the validation.
    const Case cases[] = {
        {"unlock: Enter in the field", false, true, true, false, true, true, false},
        {"unlock: field left without Enter", false, false, true, false, true, false, false},
        {"unlock: Enter elsewhere", false, true, false, false, true, false, false},
        {"set-up: Enter in first, repeat empty", true, true, true, false, true, false, true},
        {"set-up: Enter in first, repeat filled", true, true, true, false, false, true, false},
        {"set-up: Enter in repeat", true, true, false, true, false, true, false},
        {"set-up: Enter in empty repeat submits (and fails validation)", true, true, false, true, true, true, false},
        {"set-up: repeat left by mouse", true, false, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EnterOutcome outcome = lock_enter(c.setting_up, c.pressed, c.left_first, c.left_repeat, c.repeat_empty);
        EXPECT_EQ(outcome.submit, c.submit);
        EXPECT_EQ(outcome.focus_repeat, c.focus_repeat);
    }
}

TEST(LockCardModel, LayoutKeepsTheColumnNarrowAndTheTopSpaceBounded) {
    struct Case {
        float width, height;
        float column, top, margin;
    };
    // The column is the width less 16, held between 1 and 496, so a width of 10 gives 1. The top
    // space stays between 0 and 160: a height of 300 would give a negative value and 2000 would
    // give 577.6. The margin changes with the column, 14 at 359 and 24 at 360.
    const Case cases[] = {
        {1280, 860, 496, 144.40625f, 24},  // (860 - 480) x 0.38 = 144.4, snapped to 1/32
        {1280, 480, 496, 0, 24},          {1280, 300, 496, 0, 24},        {1280, 2000, 496, 160, 24},
        {375, 600, 359, 45.59375f, 14},   {376, 600, 360, 45.59375f, 24}, {10, 600, 1, 45.59375f, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const LockLayout layout = lock_layout(c.width, c.height);
        EXPECT_FLOAT_EQ(layout.column_width, c.column);
        EXPECT_FLOAT_EQ(layout.top_space, c.top);
        EXPECT_FLOAT_EQ(layout.card_side_margin, c.margin);
    }
}

class LockModel : public AppFixture {};

// Until the status says true or false about `exists`, the face stays on Loading; the text "yes"
// does not count. A missing connection outranks the status, which still says that a store exists
// when Gate is expected.
TEST_F(LockModel, FaceFollowsTheConnectionAndTheStatus) {
    EXPECT_EQ(lock_face(*app), LockFace::Loading);
    app->status = {{"workspace", {{"exists", "yes"}}}};
    EXPECT_EQ(lock_face(*app), LockFace::Loading);
    app->status = {{"workspace", {{"exists", false}}}};
    EXPECT_EQ(lock_face(*app), LockFace::SetUp);
    app->status = {{"workspace", {{"exists", true}}}};
    EXPECT_EQ(lock_face(*app), LockFace::Unlock);
    app->conn.bridge.reset();
    EXPECT_EQ(lock_face(*app), LockFace::Gate);
}

// Each blocker gets an App of its own, so it has to block by itself and cannot hide behind the one
// before.
TEST_F(LockModel, AnyOpenDialogOrWaitingApprovalOrPendingUnlockBlocksSubmission) {
    EXPECT_TRUE(lock_can_submit(*app));
    const std::vector<std::pair<const char*, std::function<void(App&)>>> blockers = {
        {"unlock in flight", [](App& a) { a.conn.in_flight.insert("unlock"); }},
        {"open form", [](App& a) { a.dialogs.open_form(Form::create("Titel", "save-note")); }},
        {"backup preview", [](App& a) { a.dialogs.preview = trelvik::Json::object(); }},
        {"host key check", [](App& a) { a.dialogs.host_key_scan = trelvik::Json::object(); }},
        {"revealed secret", [](App& a) { a.secrets.revealed.text = "geheim"; }},
        {"text output", [](App& a) { a.dialogs.output_dialog = std::make_pair(std::string("T"), std::string("x")); }},
        {"AI approval waiting",
         [](App& a) {
             a.status = {{"broker", {{"pending", {{{"id", "a"}}}}}}};
         }},
    };
    for (const auto& [name, block] : blockers) {
        SCOPED_TRACE(name);
        std::unique_ptr<App> fresh = make_app();
        block(*fresh);
        EXPECT_FALSE(lock_can_submit(*fresh));
    }
    // An empty list and values of the wrong type all count as no approval waiting, so an odd
    // status does not disable the card.
    const std::vector<trelvik::Json> not_waiting = {
        {{"broker", {{"pending", trelvik::Json::array()}}}},
        {{"broker", {{"pending", "a"}}}},
        {{"broker", trelvik::Json::object()}},
        {{"broker", 3}},
    };
    for (const trelvik::Json& status : not_waiting) {
        app->status = status;
        EXPECT_TRUE(lock_can_submit(*app)) << status;
    }
}

// Runs the same submission for set-up and unlock. Both use the "unlock" method and differ in the
// `create` argument.
TEST_F(LockModel, SubmissionSendsCreateOrUnlockAndWipesBothTextsOverTheirWholeBlock) {
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "unlock" : "set-up");
        std::unique_ptr<App> fresh = make_app();
        // Cleared after make_app, since creating an App already sends a status request.
        log->sent.clear();
        // Seventy characters are too long for the small buffer inside std::string in the common
        // standard libraries, so the text sits in a block on the heap.
        fresh->secrets.passphrase = repeat_text("geheim-", 10);
        fresh->secrets.passphrase_repeat = fresh->secrets.passphrase;
        fresh->error_message = "alter Fehler";
        // Address and capacity are noted before the submission, because afterwards the string is
        // empty and its size says nothing about the old text.
        const char* block = fresh->secrets.passphrase.data();
        const std::size_t capacity = fresh->secrets.passphrase.capacity();

        EXPECT_TRUE(submit_lock_card(*fresh, exists));
        ASSERT_EQ(sent_methods(), Methods{"unlock"});
        const BackendRequest& request = last_sent();
        EXPECT_EQ(request.args, trelvik::Json({{"create", !exists}, {"password", repeat_text("geheim-", 10)}}));
        EXPECT_FALSE(request.route.request_id);
        EXPECT_TRUE(fresh->error_message.empty());
        EXPECT_TRUE(fresh->secrets.passphrase.empty());
        EXPECT_TRUE(fresh->secrets.passphrase_repeat.empty());
        // The same block, zeroed to its end.
        ASSERT_EQ(fresh->secrets.passphrase.data(), block);
        EXPECT_TRUE(std::all_of(block, block + capacity, [](char c) { return c == 0; }));
    }
}

// A refusal returns false and leaves both fields as typed, so the user can go on editing. The log
// is cleared first to make a sent request visible.
TEST_F(LockModel, ValidationFailureSendsNothingAndKeepsTheTypedTexts) {
    log->sent.clear();
    app->secrets.passphrase = "kurz";
    app->secrets.passphrase_repeat = "kurz";
    EXPECT_FALSE(submit_lock_card(*app, false));
    EXPECT_TRUE(log->sent.empty());
    EXPECT_EQ(app->error_message, "Die Master-Passphrase muss 12 bis 1.024 Zeichen enthalten.");
    EXPECT_EQ(app->secrets.passphrase, "kurz");
    EXPECT_EQ(app->secrets.passphrase_repeat, "kurz");
}

// True means that the texts passed validation and were used up, not that the backend received
// them. Here there is no connection at all.
TEST_F(LockModel, AFailedSendStillWipesTheTexts) {
    app->conn.bridge.reset();
    app->secrets.passphrase = "richtig-lang-genug";
    EXPECT_TRUE(submit_lock_card(*app, true));
    EXPECT_TRUE(app->secrets.passphrase.empty());
}

// --- the screen in a headless window -------------------------------------------

class LockScreen : public AppFixture {
protected:
    // The same size as the first layout case above, wide enough for the full column of 496.
    HeadlessGui gui{ImVec2(1280, 860)};

    // ImGui looks up its named keys in KeysDown through this map. Without these entries, setting
    // KeysDown for Enter would have no effect on a text field.
    void SetUp() override {
        AppFixture::SetUp();
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
        io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    }

    void frame(int count = 1) {
        for (int i = 0; i < count; ++i) gui.frame(*app);
    }
    // Brings the card to a known start: the status reply is handled, the first field has the
    // keyboard and requests sent so far are forgotten.
    void show(bool exists) {
        push_ok("status", {{"workspace", {{"exists", exists}, {"unlocked", false}}}});
        frame(3);  // the reply, then the autofocus
        log->sent.clear();
    }
    // The characters go to whichever field is active in the next frame; with none active they do
    // not reach a passphrase.
    void type(const std::string& text) {
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame();
    }
    // One frame with the key down and two after its release, so that a focus change caused by
    // Enter is complete when this returns.
    void press_enter() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[GLFW_KEY_ENTER] = true;
        frame();
        io.KeysDown[GLFW_KEY_ENTER] = false;
        frame(2);
    }
    static const AccessNode* node(const std::string& role, const std::string& label) {
        return HeadlessGui::node(role, label);
    }
    static bool shown(const std::string& role, const std::string& label) { return HeadlessGui::shown(role, label); }
    void click(const std::string& role, const std::string& label) { gui.click_node(*app, role, label); }
    // The toolkit's own buffers of the text being edited hold none of `secret`.
    static bool toolkit_holds(const std::string& secret) {
        const ImGuiInputTextState& state = GImGui->InputTextState;
        const std::string a(state.TextA.Data ? state.TextA.Data : "", static_cast<std::size_t>(state.TextA.Capacity));
        const std::string initial(state.InitialTextA.Data ? state.InitialTextA.Data : "",
                                  static_cast<std::size_t>(state.InitialTextA.Capacity));
        std::string wide;
        for (int i = 0; i < state.TextW.Capacity; ++i) wide += static_cast<char>(state.TextW.Data[i] & 0x7F);
        return a.find(secret) != std::string::npos || initial.find(secret) != std::string::npos ||
               wide.find(secret) != std::string::npos;
    }
};

// The whole set-up is done without a pointer. The second `type` call reaches the repeat field just
// because the first Enter moved the focus there.
TEST_F(LockScreen, SetUpByKeyboardEnterMovesToTheRepeatThenCreatesTheStore) {
    show(false);
    EXPECT_TRUE(shown("heading", "Arbeitsbereich einrichten"));
    EXPECT_TRUE(shown("text", "Mit dieser Passphrase entsperrst du deinen Bestand."));
    EXPECT_TRUE(shown("password", "Passphrase wiederholen"));
    const std::string secret = "korrekt-pferd-batterie";

    type(secret);  // the first field has the keyboard without a click
    EXPECT_EQ(app->secrets.passphrase, secret);
    press_enter();
    EXPECT_TRUE(log->sent.empty()) << "Enter with an empty repeat only moves on";
    type(secret);
    EXPECT_EQ(app->secrets.passphrase_repeat, secret);
    press_enter();

    ASSERT_EQ(sent_methods(), Methods{"unlock"});
    EXPECT_EQ(last_sent().args, trelvik::Json({{"create", true}, {"password", secret}}));
    EXPECT_TRUE(app->secrets.passphrase.empty());
    EXPECT_TRUE(app->secrets.passphrase_repeat.empty());
    // The App's strings are empty by now, so this checks the copies that ImGui made for its own
    // editing.
    EXPECT_FALSE(toolkit_holds(secret));
    // No field shows a value in the access tree.
    for (const AccessNode& n : access_tree().nodes()) EXPECT_EQ(n.value.find(secret), std::string::npos);
}

// Sends a set-up and leaves it unanswered. During that time text and Enter have no effect, and the
// error reply then frees the card again.
TEST_F(LockScreen, WhileUnlockIsInFlightTheCardIsDisabledAndSaysSo) {
    show(false);
    type("korrekt-pferd-batterie");
    press_enter();
    type("korrekt-pferd-batterie");
    press_enter();
    ASSERT_TRUE(app->conn.in_flight.count("unlock"));
    frame();
    EXPECT_TRUE(shown("text", "Bestand wird angelegt …"));
    EXPECT_FALSE(node("button", "Arbeitsbereich anlegen")->enabled);
    EXPECT_FALSE(node("link", "Sicherung wiederherstellen")->enabled);
    log->sent.clear();
    type("noch-eine-passphrase");
    // The typed text is long enough to be valid, so the pending request is what stops this Enter.
    press_enter();
    EXPECT_TRUE(log->sent.empty());

    // A wrong passphrase: the answer's text above the button, the card usable again.
    push_error("unlock", "Falsche Passphrase.");
    frame(3);
    EXPECT_TRUE(shown("text", "Falsche Passphrase."));
    EXPECT_TRUE(node("button", "Arbeitsbereich anlegen")->enabled);
    EXPECT_FALSE(shown("text", "Bestand wird angelegt …"));
}

// An empty field is refused on the spot with a message and no request. A single character is
// enough for unlocking, and the successful send also removes the old message.
TEST_F(LockScreen, UnlockCardValidatesAnEmptyFieldAndSendsByClick) {
    show(true);
    EXPECT_TRUE(shown("heading", "Arbeitsbereich entsperren"));
    EXPECT_FALSE(shown("password", "Passphrase wiederholen"));
    EXPECT_TRUE(shown("link", "Vorherigen Stand öffnen"));

    click("button", "Entsperren");
    EXPECT_TRUE(log->sent.empty());
    EXPECT_TRUE(shown("text", "Gib deine Master-Passphrase ein."));

    frame(2);  // the field takes the keyboard back
    type("x");
    click("button", "Entsperren");
    ASSERT_EQ(sent_methods(), Methods{"unlock"});
    EXPECT_EQ(last_sent().args, trelvik::Json({{"create", false}, {"password", "x"}}));
    EXPECT_TRUE(app->error_message.empty());
    frame();
    EXPECT_TRUE(shown("text", "Bestand wird entschlüsselt …"));
}

// With no field holding the keyboard the card hands it back to the first field,
// which takes the toolkit a few frames. A field clicked meanwhile, even in the
// frame of the hand-over, keeps it. The pointer reaches the field a frame before
// the press, as a real pointer does.
TEST_F(LockScreen, AFieldClickedWhileTheCardTakesTheKeyboardBackKeepsIt) {
    show(false);
    ImGuiIO& io = ImGui::GetIO();
    // Turns an access node into the point to click, taken from its rectangle in the current
    // layout.
    const auto centre = [](const AccessNode* n) {
        return ImVec2(n->rect.x + n->rect.w / 2, n->rect.y + n->rect.h / 2);
    };
    const ImVec2 button = centre(node("button", "Arbeitsbereich anlegen"));
    const ImVec2 repeat = centre(node("password", "Passphrase wiederholen"));
    std::string typed;
    // Varies the gap between the refused click and the click on the repeat field from 0 to 3 extra
    // frames, so the second click falls on different stages of the hand-over.
    for (int frames_between = 0; frames_between <= 3; ++frames_between) {
        SCOPED_TRACE(frames_between);
        io.MousePos = button;  // the refused click leaves no field with the keyboard
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame(1 + frames_between);
        io.MousePos = repeat;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame(4);
        type("x");
        // Refused submissions keep the texts, so the repeat field grows by one character a round:
        // "x" in the first and "xxxx" in the fourth.
        typed += "x";
        EXPECT_EQ(app->secrets.passphrase_repeat, typed);
        // A character landing here would mean that the card had taken the keyboard away from the
        // clicked field.
        EXPECT_TRUE(app->secrets.passphrase.empty());
    }
}

// With 300 characters the string has to grow while ImGui is editing it, and nothing may be cut off
// on the way to the request.
TEST_F(LockScreen, ALongPassphraseGrowsItsBlockAndArrivesWhole) {
    show(true);
    const std::string secret = repeat_text("0123456789", 30);
    type(secret);
    EXPECT_EQ(app->secrets.passphrase, secret);
    press_enter();
    ASSERT_EQ(sent_methods(), Methods{"unlock"});
    EXPECT_EQ(last_sent().args["password"], secret);
    // Searching for one ten-character unit also finds a fragment of the text, not just a complete
    // copy.
    EXPECT_FALSE(toolkit_holds("0123456789"));
}

// An empty scan object is enough, since what counts is that the slot is filled. The links are
// blocked together with the button.
TEST_F(LockScreen, AnOpenDialogDisablesTheButtonAndTheLinks) {
    show(true);
    app->dialogs.host_key_scan = trelvik::Json::object();
    frame();
    EXPECT_FALSE(node("button", "Entsperren")->enabled);
    EXPECT_FALSE(node("link", "Sicherung wiederherstellen")->enabled);
    EXPECT_FALSE(node("link", "Vorherigen Stand öffnen")->enabled);
}

// The link sends nothing by itself here; it opens a form whose single password field starts empty.
TEST_F(LockScreen, PreviousStateOpensItsPassphraseFormReplacingAnyOther) {
    show(true);
    click("link", "Vorherigen Stand öffnen");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "Vorherigen Stand öffnen");
    EXPECT_EQ(app->dialogs.form->action, "preview-previous");
    ASSERT_EQ(app->dialogs.form->fields.size(), 1u);
    EXPECT_EQ(app->dialogs.form->fields[0].key, "password");
    EXPECT_EQ(app->dialogs.form->fields[0].label, "Master-Passphrase dieses Stands");
    EXPECT_EQ(app->dialogs.form->fields[0].kind, FieldKind::Password);
    EXPECT_TRUE(app->dialogs.form->fields[0].value.empty());
}

TEST_F(LockScreen, RestoreBackupAsksForTheFileThenItsPassphrase) {
    show(false);
    std::vector<FileDialogRequest> asked;
    // Stands in for the system's file dialog: it records the request and answers at once with a
    // path, so the test can check both the question and what becomes of the answer.
    app->services.choose_file = [&](const FileDialogRequest& request) -> std::optional<std::string> {
        asked.push_back(request);
        return std::string("/home/a/bestand.qvbackup");
    };
    click("link", "Sicherung wiederherstellen");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Sicherung öffnen");
    EXPECT_FALSE(asked[0].save);
    EXPECT_EQ(asked[0].extensions, std::vector<std::string>{"qvbackup"});
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "preview-backup");
    // The chosen path travels in the form's params until the passphrase has been entered.
    EXPECT_EQ(app->dialogs.form->params, trelvik::Json({{"path", "/home/a/bestand.qvbackup"}}));
}

// Follows a lost connection through a failed and a successful retry. The failed one stays on the
// same screen and replaces the message; the successful one clears it, asks for the status and
// shows the loading line until the reply arrives.
TEST_F(LockScreen, GateShowsTheStartErrorAndReconnectsToTheLoadingLine) {
    push_fatal("Verbindung verloren");
    frame(2);
    EXPECT_FALSE(app->conn.bridge);
    EXPECT_TRUE(shown("heading", "Arbeitsbereich nicht erreichbar"));
    EXPECT_TRUE(shown("text", "Verbindung verloren"));

    // Makes the next attempt to start the backend fail, so the button is tried without success
    // first.
    spawn_fails = true;
    click("button", "Erneut verbinden");
    EXPECT_FALSE(app->conn.bridge);
    EXPECT_TRUE(shown("text", "Backend nicht gefunden"));
    EXPECT_TRUE(shown("heading", "Arbeitsbereich nicht erreichbar"));

    spawn_fails = false;
    log->sent.clear();
    click("button", "Erneut verbinden");
    ASSERT_TRUE(app->conn.bridge);
    EXPECT_EQ(sent_methods(), Methods{"status"});
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_TRUE(shown("text", "Arbeitsbereich wird geladen …"));

    push_ok("status", {{"workspace", {{"exists", true}}}});
    frame(2);
    EXPECT_TRUE(shown("heading", "Arbeitsbereich entsperren"));
}

// No status has arrived, so the loading line stays and the error is shown in addition to it, not
// in its place.
TEST_F(LockScreen, LoadingLineShowsAnErrorBelowIt) {
    app->error_message = "Zeitüberschreitung";
    frame();
    EXPECT_TRUE(shown("text", "Arbeitsbereich wird geladen …"));
    EXPECT_TRUE(shown("text", "Zeitüberschreitung"));
}

TEST(LockScreenLayout, NarrowColumnsGetNarrowCardMargins) {
    struct Case {
        float window_width;
        float field_width;
    };
    // Panel margin 8 each side, column = width - 16, card margins 2 x 14 or 2 x 24.
    const Case cases[] = {{1280, 496 - 48}, {340, 340 - 16 - 16 - 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_width);
        // Clock and clipboard are declared before the App because its services hold their
        // addresses, and locals are destroyed in reverse order.
        FakeClock clock;
        FakeClipboard clipboard;
        auto log = std::make_shared<BackendLog>();
        HeadlessGui gui(ImVec2(c.window_width, 1400));
        AppServices services;
        // A directory that is not meant to exist, so settings stored on the machine cannot affect
        // the widths.
        services.data_dir = std::filesystem::path(TRELVIK_BUILD_DIR) / "tests" / "no-such-data-dir";
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.spawn_backend = [log]() -> SpawnResult {
            return std::unique_ptr<BackendConnection>(std::make_unique<FakeConnection>(log));
        };
        App app(std::move(services));
        app.conn.in_flight.clear();
        // Written straight into the App, which makes the set-up card appear without a reply from
        // the backend.
        app.status = {{"workspace", {{"exists", false}}}};
        gui.frame(app);
        gui.frame(app);
        const AccessNode* field = nullptr;
        for (const AccessNode& n : access_tree().nodes())
            if (n.role == "password" && n.label == "Master-Passphrase") field = &n;
        ASSERT_TRUE(field);
        EXPECT_FLOAT_EQ(field->rect.w, c.field_width);
    }
}

// A lock that arrives while a passphrase field is being edited ends the edit: the
// toolkit's live copy would otherwise come back into the field at the next key.
TEST_F(LockScreen, ALockWhileTypingEndsTheEditAndLeavesNoCopyOfTheText) {
    struct Case {
        const char* name;
        std::function<void()> lock;
    };
    const std::vector<Case> cases = {
        {"locked event", [this] { push_notification("locked"); }},
        {"lock reply", [this] { push_ok("lock", trelvik::Json::object()); }},
        {"status says locked",
         [this] {
             // Starts from the unlocked state, so the reply saying "locked" is a real change and
             // not a repetition.
             app->unlocked = true;
             push_ok("status", {{"workspace", {{"exists", true}, {"unlocked", false}}}});
         }},
    };
    // Plain ASCII, as the search in ImGui's wide buffer compares seven bits of each character.
    const std::string secret = "korrekt-pferd-batterie";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(true);
        type(secret);
        ASSERT_EQ(app->secrets.passphrase, secret);
        // Makes sure that an edit is really in progress; otherwise the lock would have nothing to
        // end.
        ASSERT_TRUE(GImGui->ActiveId != 0);
        c.lock();
        frame();
        EXPECT_TRUE(app->secrets.passphrase.empty());
        EXPECT_FALSE(toolkit_holds(secret));

        show(true);  // the card again, its field takes the keyboard back
        EXPECT_FALSE(toolkit_holds(secret));
        // One key is the real test: a surviving copy in ImGui would be written back together with
        // it, and the field would hold more than "x".
        type("x");
        EXPECT_EQ(app->secrets.passphrase, "x");
        // Locks a second time with new text, which also leaves the field empty for the next case.
        c.lock();
        frame();
        EXPECT_TRUE(app->secrets.passphrase.empty());
    }
}

}  // namespace
}  // namespace trelvik::testing
