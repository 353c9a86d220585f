/*
 * Drives whole frames of the App in a headless ImGui window with a hand-moved clock and a log of
 * backend requests, then checks what was sent, opened, closed or focused. A test usually unlocks
 * the App, writes timestamps or dialog state straight into it, runs frames and reads the log or
 * ImGui's own state. Time stands still until a test advances the clock, so limits can be hit to
 * the millisecond. ImGui applies focus and popup changes a frame late, which is why frame() is
 * often called twice. The table tests call the decision functions directly and draw nothing.
 */
#include "shell/frame_update.hpp"
#include "app/frame_decisions.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include "../app/app_fixture.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

class Frame : public AppFixture {
protected:
    // As a member of the derived fixture it is built after the AppFixture base and destroyed
    // before it, so the base's members exist for its whole life.
    HeadlessGui gui;
    // Without an argument this is an idle frame: time-driven work still runs, but no user input is
    // reported.
    void frame(const InputEvents& input = {}) { gui.frame(*app, input); }
    // Answers "status" so the next timed one may go out.
    void answer_status(bool unlocked_store) {
        push_ok("status", {{"workspace", {{"unlocked", unlocked_store}, {"catalogRevision", 1}}}});
    }
};

// Traces the strict two-second limit: sent at 0 s, nothing at 2.000 s, sent again at 2.001 s. The
// last part then shows that an overdue interval does not send a second request while the first is
// unanswered.
TEST_F(Frame, StatusGoesOutInTheFirstFrameThenEveryTwoSecondsAlsoWhileLocked) {
    log->sent.clear();
    // A method still listed in in_flight is not sent again, so without this the first frame would
    // send nothing.
    app->conn.in_flight.clear();  // the start-up request is answered below
    frame();
    // take_sent also empties the log, which the later checks for an empty log rely on.
    // sent_methods, used further down, leaves the entries in place.
    EXPECT_EQ(take_sent(), Methods{"status"});
    answer_status(false);
    clock.advance(seconds(2));  // exactly 2 s: not yet
    frame();
    EXPECT_TRUE(log->sent.empty());
    clock.advance(milliseconds(1));
    frame();
    EXPECT_EQ(take_sent(), Methods{"status"});
    EXPECT_FALSE(app->unlocked);
    clock.advance(seconds(3));  // still unanswered: the gate drops it
    frame();
    EXPECT_TRUE(log->sent.empty());
}

// Needs three things at once: an unlocked store, more than 5 s since the last activity and real
// user input. The steps take away one condition at a time before the final key press meets them
// all.
TEST_F(Frame, ActivityOnlyWhileUnlockedAndOnlyWithInput) {
    log->sent.clear();
    clock.advance(seconds(6));
    frame({move(0, 0)});
    EXPECT_EQ(take_sent(), Methods{});  // locked; "status" still in flight from start-up

    unlock();
    app->conn.last_activity_at = clock.now();
    // A timestamp in the future makes the elapsed time negative, so the two-second limit is not
    // reached however far this test moves the clock.
    app->conn.last_status_at = clock.now() + seconds(100);  // keep "status" out of the way
    clock.advance(seconds(5));
    frame({move(0, 0)});  // exactly 5 s
    EXPECT_TRUE(log->sent.empty());
    // Now 15 s have passed since last_activity_at, so the interval no longer holds anything back
    // and the silence of the next two frames is due to the missing input alone.
    clock.advance(seconds(10));
    frame({focus(false)});  // a focus change is no user input
    frame();
    EXPECT_TRUE(log->sent.empty());
    frame({key_press(GLFW_KEY_A, 0)});
    EXPECT_EQ(take_sent(), Methods{"activity"});
}

TEST_F(Frame, AnIdleFrameDoesNotWakeTheLoopAgainAtOnce) {
    // An immediate wake-up every frame turns the loop's 100 ms wait into a
    // redraw without pause.
    int wake_ups = 0;
    // The callback counts through a reference, so setting wake_ups back to 0 below starts a new
    // count without installing it again.
    app->services.request_repaint = [&wake_ups] { ++wake_ups; };
    unlock();
    frame();  // the first frames build the server list and may ask for one more frame
    frame();
    // Requests made while the first frames settle are allowed; the count that matters starts here.
    wake_ups = 0;
    frame();
    frame();
    EXPECT_EQ(wake_ups, 0);
}

// The system setting is asked for again in later frames, not just at start-up, so a change shows
// with the next frame. An explicitly chosen theme wins: system_dark is still true when Light is
// expected at the end.
TEST_F(Frame, SystemThemeIsFollowedPreferencesIgnoreIt) {
    bool system_dark = false;
    app->services.system_dark = [&system_dark] { return system_dark; };
    frame();
    EXPECT_FALSE(app->look.dark());
    system_dark = true;
    frame();
    EXPECT_TRUE(app->look.dark());
    app->look.choose_theme(ThemeMode::Light);
    frame();
    EXPECT_FALSE(app->look.dark());
}

// The first unlocked frame at 900 px hides the sidebar, and widening to 1400 px does not bring it
// back. The margin of the central window, in contrast, is worked out anew: 12 at 900 px, 20 at
// 1400 px and 8 on a console page with a session.
TEST_F(Frame, FirstUnlockedFrameDecidesTheSidebarByWidth) {
    unlock();
    // Looks the window up on each call and needs a frame to have been drawn first, because ImGui
    // knows no window by that name before then.
    auto central_margin = [] { return ImGui::FindWindowByName("central")->WindowPadding.x; };
    ImGui::GetIO().DisplaySize = ImVec2(900, 700);
    frame();
    EXPECT_FALSE(app->views.sidebar_shown);
    EXPECT_EQ(central_margin(), 12.0f);
    ImGui::GetIO().DisplaySize = ImVec2(1400, 900);
    frame();
    EXPECT_FALSE(app->views.sidebar_shown);  // a one-time decision
    EXPECT_EQ(central_margin(), 20.0f);

    app->nav.select("s1");  // a live console page sits closer to the edges
    // The session has to belong to the selected server and carry an id to count here; the
    // connected flag is not set.
    app->sessions.ssh.server_id = "s1";
    app->sessions.ssh.session_id = "t1";
    app->nav.open(Page::SshConsole);
    frame();
    EXPECT_EQ(central_margin(), 8.0f);
}

// The three drags build on each other: 280 + 60 = 340, then 340 + 500 is held at the upper limit
// of 420, then 420 - 500 is held at the lower limit of 220.
TEST_F(Frame, TheSidebarIsDraggedWithinItsLimits) {
    unlock();
    app->conn.last_status_at = clock.now() + seconds(100);
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;  // edges resize only with cursor feedback
    // The sidebar window must have been drawn before its position and size can be read below.
    frame();
    frame();
    EXPECT_EQ(app->views.sidebar.width, 280.0f);
    const std::pair<float, float> drags[] = {{+60, 340}, {+500, 420}, {-500, 220}};
    for (auto [by, width] : drags) {
        SCOPED_TRACE(by);
        const ImGuiWindow* panel = ImGui::FindWindowByName("sidebar");
        ASSERT_NE(panel, nullptr);
        // Read again for each drag, since the edge has moved with the previous one. The pointer is
        // then placed one pixel inside it, within ImGui's grab zone.
        const float edge = panel->Pos.x + panel->Size.x;
        const float y = panel->Pos.y + panel->Size.y / 2;
        // The order imitates a real drag: hover, press, move, release, with a frame after each
        // step. ImGui ties a press to what was hovered, so pressing in the same frame as the jump
        // to the edge could miss the grip. The second frame after the move lets the new window
        // size reach the stored width.
        io.MousePos = ImVec2(edge - 1, y);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MousePos = ImVec2(edge - 1 + by, y);
        frame();
        frame();
        io.MouseDown[0] = false;
        frame();
        EXPECT_EQ(app->views.sidebar.width, width);
    }
    // The dragged width belongs to the device, not to the store: a reset keeps it.
    app->reset_state(false);
    EXPECT_EQ(app->views.sidebar.width, 220.0f);
}

// The order is by expires, then by id, then by position in the list, and a missing value sorts
// before a present one. The answer is an index into the list. The cases put the winner second
// wherever possible, so simply returning the first entry would fail.
TEST_F(Frame, FirstExpiringApprovalTable) {
    struct Case {
        const char* name;
        const char* pending;
        std::optional<std::size_t> expected;
    };
    // The 64-bit case shows why an unusable number matters: 18446744073709551615 is above the
    // signed 64-bit maximum. Read as a number it would lose to 1 and give index 0; treated as
    // missing it sorts first and gives 1.
    const Case cases[] = {
        {"empty", "[]", std::nullopt},
        {"smallest expires", R"([{"id":"a","expires":9},{"id":"b","expires":3}])", 1},
        {"tie: smaller id", R"([{"id":"b","expires":3},{"id":"a","expires":3}])", 1},
        {"tie: prefix first", R"([{"id":"ab","expires":3},{"id":"a","expires":3}])", 1},
        {"missing expires first", R"([{"id":"a","expires":1},{"id":"b"}])", 1},
        {"fraction counts as missing", R"([{"id":"a","expires":1},{"id":"b","expires":0.5}])", 1},
        {"beyond 64 bits counts as missing", R"([{"id":"a","expires":1},{"id":"b","expires":18446744073709551615}])",
         1},
        {"missing id before an id", R"([{"id":"a","expires":1},{"expires":1}])", 1},
        {"equal keys: the earliest", R"([{"id":"a","expires":1},{"id":"a","expires":1}])", 0},
        {"not an object sorts first", R"([{"id":"a"},7])", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals directly also covers the empty list: nullopt equals nothing but
        // nullopt, so index 0 would not pass for it.
        EXPECT_EQ(first_expiring_approval(json::parse(c.pending)), c.expected);
    }
}

// Each row fills several dialog slots at once and names the one that must win. Going down the
// table, the winner of the previous row is left out, which walks through the precedence from the
// pinned approval to the unpinned one.
TEST_F(Frame, DialogPrecedenceTable) {
    struct Slots {
        // The designated initialisers in the table must follow this declaration order.
        // pinned_listed and approval add the same pending entry; they differ in whether
        // shown_approval points at it.
        bool pinned_listed = false, pinned_gone = false, form = false, preview = false, host = false, secret = false,
             output = false, approval = false;
    };
    struct Case {
        const char* name;
        Slots slots;
        DialogKind expected;
    };
    const Case cases[] = {
        {"nothing", {}, DialogKind::None},
        {"pinned approval beats a form", {.pinned_listed = true, .form = true}, DialogKind::PinnedApproval},
        {"pinned but no longer listed", {.pinned_gone = true, .form = true}, DialogKind::Form},
        {"form first",
         {.form = true, .preview = true, .host = true, .secret = true, .output = true, .approval = true},
         DialogKind::Form},
        {"then preview", {.preview = true, .host = true, .secret = true, .output = true}, DialogKind::Preview},
        {"then host key", {.host = true, .secret = true, .output = true}, DialogKind::HostKey},
        {"then secret", {.secret = true, .output = true, .approval = true}, DialogKind::Secret},
        {"then output", {.output = true, .approval = true}, DialogKind::Output},
        {"then approval", {.approval = true}, DialogKind::Approval},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the slots filled by the previous row, which would otherwise still take part in
        // the choice.
        app->reset_state(false);
        json pending = json::array();
        if (c.slots.pinned_listed || c.slots.approval) pending.push_back({{"id", "a1"}, {"expires", 5}});
        app->status = {{"broker", {{"pending", pending}}}};
        if (c.slots.pinned_listed) app->dialogs.shown_approval = "a1";
        // This id is never put into the pending list, so it stands for an approval that was pinned
        // and has since disappeared.
        if (c.slots.pinned_gone) app->dialogs.shown_approval = "gone";
        if (c.slots.form) open_form();
        if (c.slots.preview) app->dialogs.preview = json{{"kind", "preview-import"}};
        if (c.slots.host) app->dialogs.host_key_scan = json::object();
        if (c.slots.secret) app->secrets.revealed.replace("x", clock.now());
        if (c.slots.output) app->dialogs.output_dialog = std::make_pair(std::string("t"), std::string("x"));
        const DialogChoice choice = choose_dialog(*app);
        EXPECT_EQ(choice.kind, c.expected);
        // The request to unpin goes with the vanished id alone. It is reported next to the dialog
        // that is shown instead, here the form.
        EXPECT_EQ(choice.unpin, c.slots.pinned_gone);
    }
}

// Two dialogs are due at the same time, and the secret is shown while the output waits. Closing
// the secret empties its text, which frees the place for the output without any further action.
TEST_F(Frame, TheChosenDialogIsTheOneOnScreen) {
    unlock();
    app->conn.last_status_at = clock.now() + seconds(100);
    app->secrets.revealed.replace("hunter2", clock.now());
    app->dialogs.output_dialog = std::make_pair(std::string("Ergebnis"), std::string("ok"));
    frame();
    frame();  // a modal opened in one frame shows from the next
    // Comparing the whole list also proves that the waiting output dialog is not drawn underneath.
    EXPECT_EQ(HeadlessGui::dialogs(), std::vector<std::string>{"secret"});

    gui.click(*app, "Schließen");
    EXPECT_TRUE(app->secrets.revealed.text.empty());
    frame();
    frame();
    EXPECT_EQ(HeadlessGui::dialogs(), std::vector<std::string>{"output"});
    gui.click(*app, "Schließen");
    EXPECT_FALSE(app->dialogs.output_dialog);
}

// While the approval is listed, the pin survives a frame even though a form is open. Once the list
// is empty, one frame removes the pin and leaves the form, which was hidden behind the approval,
// untouched.
TEST_F(Frame, APinnedApprovalIsForgottenOnceTheBackendStopsListingIt) {
    unlock();
    app->status = {{"broker", {{"pending", json::array({{{"id", "a1"}}})}}}};
    app->dialogs.shown_approval = "a1";
    open_form();
    frame();
    EXPECT_EQ(app->dialogs.shown_approval, "a1");
    app->status = {{"broker", {{"pending", json::array()}}}};
    app->conn.last_status_at = clock.now();
    frame();
    EXPECT_FALSE(app->dialogs.shown_approval);
    EXPECT_TRUE(app->dialogs.form.has_value());
}

// The two shortcuts differ in strictness. The palette wants exactly Ctrl+Shift on a fresh press,
// so an added Alt or a key repeat is refused. The server search accepts extra modifiers and
// repeats, but on the SSH and VNC pages it also demands Shift.
TEST_F(Frame, ShortcutDetectionTable) {
    const int ctrl = GLFW_MOD_CONTROL, shift = GLFW_MOD_SHIFT, alt = GLFW_MOD_ALT;
    struct Case {
        const char* name;
        InputEvent event;
        bool palette;
        bool search_home;
        // One expectation serves both the SSH and the VNC page, since the same rule applies there.
        bool search_ssh;
    };
    const Case cases[] = {
        {"Ctrl+Shift+P", key_press(GLFW_KEY_P, ctrl | shift), true, false, false},
        {"Ctrl+Shift+Alt+P", key_press(GLFW_KEY_P, ctrl | shift | alt), false, false, false},
        {"Ctrl+P", key_press(GLFW_KEY_P, ctrl), false, false, false},
        {"repeated Ctrl+Shift+P", key_press(GLFW_KEY_P, ctrl | shift, GLFW_REPEAT), false, false, false},
        {"released Ctrl+Shift+P", key_press(GLFW_KEY_P, ctrl | shift, GLFW_RELEASE), false, false, false},
        {"Ctrl+K", key_press(GLFW_KEY_K, ctrl), false, true, false},
        {"Ctrl+Shift+K", key_press(GLFW_KEY_K, ctrl | shift), false, true, true},
        {"repeated Ctrl+Alt+K", key_press(GLFW_KEY_K, ctrl | alt, GLFW_REPEAT), false, true, false},
        {"K", key_press(GLFW_KEY_K, 0), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(palette_shortcut({c.event}), c.palette);
        EXPECT_EQ(server_search_shortcut({c.event}, Page::Home), c.search_home);
        EXPECT_EQ(server_search_shortcut({c.event}, Page::SshConsole), c.search_ssh);
        EXPECT_EQ(server_search_shortcut({c.event}, Page::VncViewer), c.search_ssh);
    }
}

// The same key press is tried against one obstacle after another: locked, a form open, an approval
// pending. It opens the palette once all are gone.
TEST_F(Frame, PaletteShortcutOnlyWhileUnlockedWithoutDialogs) {
    const InputEvents press = {key_press(GLFW_KEY_P, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)};
    frame(press);
    EXPECT_FALSE(app->dialogs.palette.open);  // locked

    unlock();
    open_form();
    frame(press);
    EXPECT_FALSE(app->dialogs.palette.open);

    app->dialogs.form.discard();
    // A waiting approval blocks the palette even though no slot in dialogs was filled by hand.
    app->status = {{"broker", {{"pending", json::array({{{"id", "a"}}})}}}};
    frame(press);
    EXPECT_FALSE(app->dialogs.palette.open);

    app->status = json::object();
    frame(press);
    EXPECT_TRUE(app->dialogs.palette.open);

    app->secrets.revealed.replace("x", clock.now());  // a dialog opens: the palette goes
    frame();
    EXPECT_FALSE(app->dialogs.palette.open);
}

// Covers three ways to close: Escape within a frame, the reset on locking, and a frame drawn while
// locked that finds the flag set.
TEST_F(Frame, EscapeClosesThePaletteAndALockClosesItToo) {
    unlock();
    app->dialogs.palette.open = true;
    app->dialogs.palette.query = "srv";
    // The palette needs to be drawn once before the key arrives, and this frame also shows that it
    // stays open by itself.
    frame();
    EXPECT_TRUE(app->dialogs.palette.open);
    ImGui::GetIO().KeysDown[GLFW_KEY_ESCAPE] = true;
    frame();
    // KeysDown is a held state, not an event, so it has to be released by hand or the key would
    // still be down in later frames.
    ImGui::GetIO().KeysDown[GLFW_KEY_ESCAPE] = false;
    EXPECT_FALSE(app->dialogs.palette.open);
    EXPECT_TRUE(app->dialogs.palette.query.empty());

    app->dialogs.palette.open = true;
    app->enter_locked();  // a reset closes it at once
    EXPECT_FALSE(app->dialogs.palette.open);
    app->dialogs.palette.open = true;
    frame();  // and a locked frame never shows it
    EXPECT_FALSE(app->dialogs.palette.open);
}

// A text field outside the App's panels, drawn before the App each frame.
class PaletteFocus : public Frame {
protected:
    // InputText edits this memory in place across frames, so it lives in the fixture and not in
    // probe_frame.
    char buffer[32] = "";
    ImGuiID field = 0;
    // Builds the ImGui frame by hand so that a foreign widget and the App share it. The field
    // comes first, so when update_frame handles the shortcut, the field is still the active item
    // and can be remembered.
    void probe_frame(const InputEvents& input = {}, bool focus_field = false) {
        // ImGui requires a positive time step for each new frame.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        access_tree().begin_frame();
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
        if (focus_field) {
            // SetKeyboardFocusHere applies to the next widget, so nothing may be drawn between it
            // and InputText.
            ImGui::SetWindowFocus();
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("##field", buffer, sizeof buffer);
        // ImGui overwrites the last item's data with each widget, so the id is read before
        // anything else is submitted.
        field = GImGui->LastItemData.ID;
        ImGui::End();
        update_frame(*app, input);
        ImGui::Render();
    }
    // Leaves the palette open with the probe field recorded as the place to return to. It returns
    // void because gtest's ASSERT macros may be used only in such functions.
    void open_palette_from_field() {
        probe_frame();  // every window exists before the field takes the focus
        // The focus request takes effect in the following frame, hence the plain frame after it
        // and the check that the field really is active.
        probe_frame({}, true);
        probe_frame();
        ASSERT_EQ(GImGui->ActiveId, field);
        probe_frame({key_press(GLFW_KEY_P, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)});
        ASSERT_TRUE(app->dialogs.palette.open);
        ASSERT_TRUE(app->dialogs.palette.restore_focus);
        EXPECT_EQ(app->dialogs.palette.restore_focus->id, field);
        probe_frame();
        EXPECT_NE(GImGui->ActiveId, field) << "the palette holds the focus while open";
    }
};

// The return of the focus takes two steps: the frame with Escape closes the palette and uses up
// restore_focus, and the next frame finds the field active again.
TEST_F(PaletteFocus, EscapeGivesTheKeyboardFocusBackToTheFieldThatHadIt) {
    unlock();
    app->conn.last_status_at = clock.now() + seconds(100);
    open_palette_from_field();
    ImGui::GetIO().KeysDown[GLFW_KEY_ESCAPE] = true;
    probe_frame();
    ImGui::GetIO().KeysDown[GLFW_KEY_ESCAPE] = false;
    EXPECT_FALSE(app->dialogs.palette.open);
    EXPECT_FALSE(app->dialogs.palette.restore_focus);
    probe_frame();
    EXPECT_EQ(GImGui->ActiveId, field);
}

// The counterpart to Escape: locking throws the remembered widget away, so a later frame has
// nothing to hand the keyboard to.
TEST_F(PaletteFocus, ALockClosesThePaletteWithoutMovingTheFocus) {
    unlock();
    app->conn.last_status_at = clock.now() + seconds(100);
    open_palette_from_field();
    app->enter_locked();
    EXPECT_FALSE(app->dialogs.palette.open);
    EXPECT_FALSE(app->dialogs.palette.restore_focus);
    probe_frame();
    EXPECT_NE(GImGui->ActiveId, field);
}

// Pressing the shortcut a second time must not count as a new opening. That would empty the query,
// set the selection back to 0 and record the palette's own search field as the widget to return
// to.
TEST_F(PaletteFocus, TheShortcutWhileOpenKeepsQueryAndSelection) {
    unlock();
    app->conn.last_status_at = clock.now() + seconds(100);
    open_palette_from_field();
    // Typed into the palette's search field, then a row further down chosen.
    for (const char c : std::string("a")) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    probe_frame();
    ASSERT_EQ(app->dialogs.palette.query, "a");
    // Held for a single frame and then released, so the selection moves one row, from 0 to 1.
    ImGui::GetIO().KeysDown[GLFW_KEY_DOWN] = true;
    probe_frame();
    ImGui::GetIO().KeysDown[GLFW_KEY_DOWN] = false;
    probe_frame();
    ASSERT_EQ(app->dialogs.palette.selected, 1u);
    probe_frame({key_press(GLFW_KEY_P, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)});
    probe_frame();
    EXPECT_TRUE(app->dialogs.palette.open);
    EXPECT_EQ(app->dialogs.palette.query, "a");
    EXPECT_EQ(app->dialogs.palette.selected, 1u);
    ASSERT_TRUE(app->dialogs.palette.restore_focus);
    EXPECT_EQ(app->dialogs.palette.restore_focus->id, field) << "still the widget from before the first opening";
}

// Draws a password field that can be left out of a frame, so that a test can take an editor away
// in the middle of an edit.
class EditLeftovers : public Frame {
protected:
    char buffer[32] = "";
    void probe(bool draw_field, bool focus = false) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        access_tree().begin_frame();
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
        if (draw_field) {
            if (focus) {
                ImGui::SetWindowFocus();
                ImGui::SetKeyboardFocusHere();
            }
            ImGui::InputText("##secret", buffer, sizeof buffer, ImGuiInputTextFlags_Password);
        }
        ImGui::End();
        update_frame(*app, {});
        ImGui::Render();
    }
    // Looks at both text buffers ImGui keeps for the edited field, the UTF-8 one and the wide one.
    // Wide characters are cut to seven bits for the comparison, so the searched text has to be
    // plain ASCII.
    static bool toolkit_holds(std::string_view secret) {
        const ImGuiInputTextState& state = GImGui->InputTextState;
        const std::string narrow(state.TextA.Data, static_cast<std::size_t>(state.TextA.Size));
        std::string wide;
        for (int i = 0; i < state.TextW.Size; ++i) wide.push_back(static_cast<char>(state.TextW[i] & 0x7f));
        return narrow.find(secret) != std::string::npos || wide.find(secret) != std::string::npos;
    }
};

TEST_F(EditLeftovers, AnEditorTheFrameNoLongerDrawsLeavesNothingInTheToolkit) {
    probe(true);
    probe(true, true);
    probe(true);
    ASSERT_NE(GImGui->ActiveId, 0u);
    for (char c : std::string("geheim42")) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    probe(true);
    // Proves that the search finds the text while it is being edited; without this the final check
    // could pass for the wrong reason.
    ASSERT_TRUE(toolkit_holds("geheim42"));
    probe(false);  // the field is gone, as when its form closes on the reply
    // ImGui notices at the start of a frame that the active item was not drawn in the one before,
    // so the first frame without the field is not enough.
    probe(false);
    EXPECT_FALSE(toolkit_holds("geheim42"));
}

// On the SSH page plain Ctrl+K changes nothing, while adding Shift shows the hidden sidebar in the
// same frame and gives its search field the keyboard by the next.
TEST_F(Frame, ServerSearchShortcutShowsAndFocusesTheSidebar) {
    unlock();
    app->views.sidebar_shown = false;
    // Marks the one-time width decision as made; otherwise the first frame could change
    // sidebar_shown itself.
    app->views.layout_done = true;
    app->nav.open(Page::SshConsole);
    frame({key_press(GLFW_KEY_K, GLFW_MOD_CONTROL)});
    EXPECT_FALSE(app->views.sidebar_shown);
    frame({key_press(GLFW_KEY_K, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)});
    EXPECT_TRUE(app->views.sidebar_shown);
    frame();
    // The search field holds the keyboard.
    EXPECT_NE(GImGui->ActiveId, 0u);
    // The active item could be any widget. Matching it with the id of ImGui's text edit state
    // shows that it is a text field.
    EXPECT_EQ(GImGui->InputTextState.ID, GImGui->ActiveId);
    EXPECT_FALSE(app->views.sidebar.focus_search_request);
}

// Runs the palette's commands in sequence on one App, so later steps build on the page, server and
// form left by earlier ones. The numbers in a target depend on its kind: a Page for OpenPage, a
// settings section in the third place for OpenSettings.
TEST_F(Frame, CommandTargets) {
    unlock();
    app->nav.open_for_server("s1", Page::AllKeys);

    app->run_command_target({CommandTargetKind::OpenPage, static_cast<int>(Page::Templates)});
    EXPECT_EQ(app->nav.page(), Page::Templates);
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
    app->run_command_target({CommandTargetKind::OpenPage, static_cast<int>(Page::Home)});
    EXPECT_EQ(app->nav.page(), Page::Home);
    // Home drops the selected server, whereas Templates above kept it.
    EXPECT_TRUE(app->nav.selected_server_id().empty());

    app->run_command_target({CommandTargetKind::OpenSettings, 0, 2});
    EXPECT_EQ(app->nav.page(), Page::Settings);
    EXPECT_EQ(app->nav.settings_section(), SettingsSection::Security);

    // A search text and the archive view are set first, since opening a server has to clear both.
    app->views.sidebar.search = "x";
    app->nav.show_archive(true);
    app->run_command_target({CommandTargetKind::OpenServer, 0, 0, "s2"});
    EXPECT_EQ(app->nav.selected_server_id(), "s2");
    EXPECT_EQ(app->nav.page(), Page::Overview);
    EXPECT_TRUE(app->views.sidebar.search.empty());
    EXPECT_FALSE(app->nav.archive_view());
    // An unknown server id is ignored and the current selection stays.
    app->run_command_target({CommandTargetKind::OpenServer, 0, 0, "gone"});
    EXPECT_EQ(app->nav.selected_server_id(), "s2");

    app->run_command_target({CommandTargetKind::CopyAddress});
    EXPECT_EQ(clipboard.text, "10.0.0.2");
    EXPECT_EQ(app->info_message, "Kopiert.");
    // An address is not treated as a secret, so no timed clearing of the clipboard is set up.
    EXPECT_FALSE(app->secrets.clipboard_guard.armed());

    app->run_command_target({CommandTargetKind::NewServer});
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "save-server");
    app->run_command_target({CommandTargetKind::NewCredential});
    EXPECT_EQ(app->dialogs.form->action, "save-credential");
    EXPECT_EQ(app->dialogs.form->values, json({{"kind", "password"}}));

    app->nav.clear_selection();  // server-bound targets do nothing now
    // Comparing form ids tells an untouched form from a new one with the same contents.
    const std::uint64_t id = app->dialogs.form->id;
    app->run_command_target({CommandTargetKind::NewNote});
    app->run_command_target({CommandTargetKind::EditSelectedServer});
    app->run_command_target({CommandTargetKind::CopyAddress});
    EXPECT_EQ(app->dialogs.form->id, id);
    // The single write comes from the copy made while s2 was selected; the later CopyAddress added
    // none.
    EXPECT_EQ(clipboard.writes, 1);

    log->sent.clear();
    // The App locks itself at once and closes its form, without waiting for the backend's reply to
    // the request.
    app->run_command_target({CommandTargetKind::Lock});
    EXPECT_FALSE(app->unlocked);
    EXPECT_EQ(app->nav.page(), Page::Home);
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(sent_methods(), Methods{"lock"});
}

// For the archived s2 both session commands do nothing. For s1 the SSH command opens the server
// form because no user is set, and VNC opens its page and remembers where it came from.
TEST_F(Frame, SessionTargetsNeedAServerThatIsNotArchived) {
    unlock();
    edit_state(*app, [](json& s) {
        s["servers"][0]["protocol"] = "SSH";
        s["servers"][1]["protocol"] = "SSH";
        s["servers"][1]["archived"] = true;
    });
    app->nav.open(Page::AllKeys);

    app->nav.select("s2");  // archived
    app->run_command_target({CommandTargetKind::SshStep});
    app->run_command_target({CommandTargetKind::OpenVnc});
    EXPECT_EQ(app->nav.page(), Page::AllKeys);
    EXPECT_FALSE(app->dialogs.form.has_value());

    app->nav.select("s1");  // no SSH user yet: the server form asks for one
    app->run_command_target({CommandTargetKind::SshStep});
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "Server bearbeiten");
    app->run_command_target({CommandTargetKind::OpenVnc});
    EXPECT_EQ(app->nav.page(), Page::VncViewer);
    EXPECT_EQ(app->nav.previous_page(), Page::AllKeys);
    EXPECT_EQ(app->nav.previous_server(), "s1");
}

// A stored server id alone is no session: the VNC switch leaves the page as it is. SSH has a
// session id, which is enough even without the connected flag, and switching selects the session's
// server while remembering s1 and its page.
TEST_F(Frame, SwitchSessionTarget) {
    unlock();
    app->nav.open_for_server("s1", Page::AllKeys);
    app->sessions.vnc.server_id = "s2";
    app->run_command_target({CommandTargetKind::SwitchSession, static_cast<int>(Page::VncViewer)});
    EXPECT_EQ(app->nav.page(), Page::AllKeys);  // VNC not connected
    app->sessions.ssh.server_id = "s2";
    app->sessions.ssh.session_id = "opening";
    app->run_command_target({CommandTargetKind::SwitchSession, static_cast<int>(Page::SshConsole)});
    EXPECT_EQ(app->nav.page(), Page::SshConsole);
    EXPECT_EQ(app->nav.selected_server_id(), "s2");
    EXPECT_EQ(app->nav.previous_page(), Page::AllKeys);
    EXPECT_EQ(app->nav.previous_server(), "s1");
}

// Checks the strict limit, nothing at 100 ms and a poll at 101 ms, and the size of one poll. Of
// 70,000 waiting bytes 65,536 are sent and 4,464 stay queued for a later poll.
TEST_F(Frame, PollsRunWhileUnlockedAtMostEveryHundredMilliseconds) {
    unlock();
    app->conn.last_status_at = clock.now() + seconds(100);
    app->sessions.ssh.connected = true;
    app->sessions.ssh.session_id = "ssh-1";
    app->sessions.ssh.pending_input.assign(70000, 'a');
    app->conn.last_poll_at = clock.now();
    clock.advance(milliseconds(100));
    frame();
    EXPECT_TRUE(log->sent.empty());
    clock.advance(milliseconds(1));
    frame();
    ASSERT_EQ(sent_methods(), Methods{"ssh-io"});
    EXPECT_EQ(last_sent().args["sessionId"], "ssh-1");
    EXPECT_EQ(last_sent().args["inputBase64"].get<std::string>().size(), 87384u /* Base64 of 65,536 bytes */);
    EXPECT_EQ(app->sessions.ssh.pending_input.size(), 70000u - 65536u);
    log->sent.clear();
    // The interval has passed again, so the unanswered ssh-io request is what holds the next poll
    // back.
    clock.advance(milliseconds(200));
    frame();  // the first poll is unanswered
    EXPECT_TRUE(log->sent.empty());
}

}  // namespace
}  // namespace trelvik::testing
