/*
 * Runs one frame of the application: it drains backend events, settles the look, handles
 * shortcuts, draws the panels, then the one chosen dialog and last the command palette. Panels are
 * laid out by cutting space off a shrinking rectangle, so the order of drawing is also the layout.
 * Dialog contents are copied or taken out of the app before drawing, because handlers may change
 * that state meanwhile. A press of the lock button can end the unlocked state midway, so
 * `unlocked` is tested again at later steps. Without an ImGui context the events, timed requests
 * and remote sessions are still served, but nothing is drawn.
 */
#include "shell/frame_update.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/frame_decisions.hpp"
#include "app/open_form.hpp"
#include "app/palette.hpp"
#include "app/remote_sessions.hpp"
#include "app/shell_context.hpp"
#include "app/status_bar_model.hpp"
#include "look/theme.hpp"
#include "model/json_helpers.hpp"
#include "platform/toolkit_state.hpp"
#include "shell/fixed_dialogs.hpp"
#include "shell/form_dialog.hpp"
#include "shell/lock_screen.hpp"
#include "shell/command_palette_view.hpp"
#include "shell/page_dispatcher.hpp"
#include "shell/status_bars.hpp"
#include "shell/top_bar.hpp"

namespace trelvik {

namespace {

// Takes the key press out of the toolkit's input so no text field sees it.
void consume_key(int key) {
    // Key codes index ImGui's KeysDown array of 512 entries, and GLFW's unknown key is -1, so both
    // ends are checked.
    if (!ImGui::GetCurrentContext() || key < 0 || key >= 512) return;
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = false;
    // ImGui derives "pressed" from the duration, so clearing KeysDown alone would leave the press
    // visible for the rest of this frame; -1 means not held.
    io.KeysDownDuration[key] = -1.0f;
}

bool consume_plain_key(int key, bool repeat) {
    if (!ImGui::GetCurrentContext()) return false;
    ImGuiIO& io = ImGui::GetIO();
    // Combinations with Ctrl or Super are left for shortcuts. Shift and Alt are not tested, so
    // those presses still count as plain.
    if (io.KeyCtrl || io.KeySuper) return false;
    if (!ImGui::IsKeyPressed(key, repeat)) return false;
    consume_key(key);
    return true;
}

// A fixed panel filled with `fill` (none: the style's panel fill). With `fit` its
// height follows its content (at least `size.y`), so that a bar whose items
// wrap onto further rows shows them all; the result is the height it took.
float draw_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, const std::function<void()>& body,
                 std::optional<Rgb> fill = std::nullopt, bool fit = false) {
    ImGui::SetNextWindowPos(pos);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (fit) {
        // Equal minimum and maximum widths fix the width, while the height may run from size.y up
        // to 10000 or more. A bar of at least 30 whose items need 58 thus becomes 58 high.
        ImGui::SetNextWindowSizeConstraints(size, ImVec2(size.x, std::max(size.y, 10000.0f)));
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    } else {
        ImGui::SetNextWindowSize(size);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    if (fill) ImGui::PushStyleColor(ImGuiCol_WindowBg, fill->vec4());
    // End follows whether or not Begin returned true, as ImGui requires, and the height is read in
    // between while this window is still the current one.
    if (ImGui::Begin(id, nullptr, flags)) body();
    const float height = ImGui::GetWindowHeight();
    ImGui::End();
    if (fill) ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return height;
}

// A panel whose right edge the user drags; the width it ends the frame with.
float draw_resizable_panel(const char* id, ImVec2 pos, float width, float height, float min_width, float max_width,
                           ImVec2 padding, const std::function<void()>& body, Rgb fill) {
    ImGui::SetNextWindowPos(pos);
    // The caller has to store the returned width and pass it in again, since the size is set every
    // frame and a drag would otherwise be undone. A stored width outside the range is clamped
    // first, so 0 becomes 220 for the sidebar.
    ImGui::SetNextWindowSize(ImVec2(std::clamp(width, min_width, max_width), height));
    ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, height), ImVec2(max_width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill.vec4());
    // Only the right edge resizes it: no grip at its corner.
    for (const ImGuiCol grip : {ImGuiCol_ResizeGrip, ImGuiCol_ResizeGripHovered, ImGuiCol_ResizeGripActive})
        ImGui::PushStyleColor(grip, ImVec4(0, 0, 0, 0));
    if (ImGui::Begin(id, nullptr, flags)) body();
    const float shown = ImGui::GetWindowWidth();
    ImGui::End();
    // Four colours: the fill and the three grip states pushed in the loop.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
    return shown;
}

// The panels of the window: the lock screen, or the bars, the sidebar and the page.
void draw_window(App& app) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImVec2 origin = viewport->WorkPos;
    ImVec2 size = viewport->WorkSize;
    if (!app.unlocked) {
        draw_panel(
            "locked", origin, size, ImVec2(8, 8), [&app] { locked_panel(app); }, current_palette().faint);
    } else {
        // The width decides about the sidebar once, on the first unlocked frame; afterwards the
        // user's choice stands even if the window is resized across 1000.
        if (!app.views.layout_done) {
            app.views.sidebar_shown = size.x >= 1000.0f;
            app.views.layout_done = true;
        }
        const ThemePalette& palette = current_palette();
        // The status bar grows upwards when its items wrap; its height is last frame's.
        const float bar = std::max(ImGui::GetFrameHeight() + 8.0f, app.views.status_bar_height);
        app.views.status_bar_height = draw_panel(
            "statusbar", ImVec2(origin.x, origin.y + size.y - bar), ImVec2(size.x, bar), ImVec2(12, 4),
            [&app] { status_bar(app, work_under_way(app)); }, palette.faint, true);
        // What is cut off is the height used for placing the bar, not the one just returned, so
        // the page ends exactly where the bar starts in this frame.
        size.y -= bar;
        const float toolbar = 30.0f + 10.0f;
        draw_panel(
            "toolbar", origin, ImVec2(size.x, toolbar), ImVec2(10, 5), [&app] { top_bar(app); }, Rgb{0x18, 0x2D, 0x41});
        origin.y += toolbar;
        size.y -= toolbar;
        // The top bar's lock button ends the panels after the two bars.
        if (app.unlocked) {
            if (app.views.sidebar_shown) {
                app.views.sidebar.width = draw_resizable_panel(
                    "sidebar", origin, app.views.sidebar.width, size.y, 220.0f, 420.0f, ImVec2(8, 8),
                    [&app] { sidebar_panel_view(app); }, palette.faint);
                // The width just returned is used at once, so the page follows the dragged edge
                // without a gap or an overlap.
                origin.x += app.views.sidebar.width;
                size.x -= app.views.sidebar.width;
            }
            const trelvik::Json& context = json_member_or_null(app.state(), "context");
            const bool state_bar = store_state_notice(app.state()).shown;
            // Each call places a bar at the current origin and moves the origin down by the height
            // it took, so the bars stack in call order and a hidden one leaves no gap.
            auto top_panel = [&](const char* id, ImVec2 padding, const std::function<void()>& body,
                                 std::optional<Rgb> fill) {
                const float least = ImGui::GetFrameHeight() + 2.0f * padding.y;
                const float height = draw_panel(id, origin, ImVec2(size.x, least), padding, body, fill, true);
                origin.y += height;
                size.y -= height;
            };
            if (state_bar)
                top_panel(
                    "workspace-state", ImVec2(8, 4), [&app] { workspace_state_bar(app); }, std::nullopt);
            if (!app.error_message.empty() || !app.info_message.empty())
                top_panel(
                    "notice", ImVec2(20, 10), [&app] { notice_bar(app.error_message, app.info_message); },
                    palette.surface);
            if (app.sessions.live_server(Page::SshConsole) || app.sessions.live_server(Page::VncViewer))
                top_panel(
                    "open-sessions", ImVec2(10, 3), [&app] { open_sessions_bar(app); }, palette.faint);

            const bool live = app.is_live_session_server();
            // size.x no longer includes the sidebar here: a window of 1200 with a sidebar of 260
            // leaves 940 and gets the margin 12, not 20.
            const float margin = live ? 8.0f : size.x < 1000.0f ? 12.0f : 20.0f;
            draw_panel("central", origin, size, ImVec2(margin, margin), [&] {
                // These pages are drawn straight into the panel, without the scrolling child used
                // for the others.
                if (live || app.nav.page() == Page::Collection) {
                    show_page(app);
                    return;
                }
                // Built by appending only: GCC 12 at -O3 misreads "text" + std::string as an
                // overlapping copy (-Wrestrict).
                std::string scroll_id = "workspace-content|";
                scroll_id += app.nav.selected_server_id();
                scroll_id += '|';
                scroll_id += page_title(app.nav.page());
                scroll_id += '|';
                const trelvik::Json& context_id = json_member_or_null(context, "id");
                if (context_id.is_string()) scroll_id += context_id.get<std::string>();
                scroll_id += '|';
                if (app.nav.page() == Page::Settings)
                    scroll_id += std::to_string(static_cast<int>(app.nav.settings_section()));
                else scroll_id += '-';
                // ImGui keeps a scroll position per child id. As the id joins server, page,
                // context id and settings section, switching any of them starts from its own
                // position, and going back finds the former one.
                ImGui::BeginChild(scroll_id.c_str());
                show_page(app);
                ImGui::EndChild();
            });
        }
    }
}

// The open-form step of a frame: take the form out, prepare, show, finish. Nothing
// without a form.
void show_open_form(App& app, const trelvik::Json* first_approval, std::size_t approval_count) {
    // From here the form is held by this function alone. After a successful take every path has to
    // reach finish_open_form, or the user's input would be lost when `taken` is destroyed.
    std::optional<Form> taken = app.dialogs.form.take();
    if (!taken) return;
    const FormFrameFlags flags = prepare_open_form(app, *taken);
    const FormFrameResult result = form_modal_body(app, *taken, first_approval, approval_count, flags);
    finish_open_form(app, std::move(*taken), result);
}

}  // namespace

void show_dialogs(App& app);
void run_palette(App& app, const InputEvents& input);

void install_look(Look& look) {
    // Without a context this returns before marking the look as installed, so a later frame that
    // has one still applies it.
    if (look.installed() || !ImGui::GetCurrentContext()) return;
    apply_appearance(look.dark(), look.density(), look.reduce_motion());
    look.mark_installed();
}

void update_frame(App& app, const InputEvents& input) {
    let_click_win_over_focus_request();
    // Backend replies are applied before anything is drawn, so the frame shows the newest state
    // and the clean-up below can notice editors whose form a reply has closed.
    app.drain_backend_events();

    // An editor the frame stopped drawing (a form closed by its reply, a revealed
    // secret that expired while selected) leaves its text in the toolkit's own edit
    // buffers; once no editor holds the keyboard they are cleared.
    if (text_edit_left_behind()) wipe_text_edit_leftovers();

    // Theme sync.
    app.look.follow_system(app.system_dark());
    install_look(app.look);

    // Shortcuts.
    if (app.unlocked && no_dialog_open(app) && !ai_request_pending(app) && palette_shortcut(input)) {
        consume_key(GLFW_KEY_P);
        open_command_palette(app);
    }
    // palette.open is tested again because the block above may have opened the palette in this
    // very frame.
    if (app.unlocked && !app.dialogs.palette.open && no_dialog_open(app) && !ai_request_pending(app) &&
        server_search_shortcut(input, app.nav.page())) {
        app.views.sidebar_shown = true;
        // Marks the first layout as done, or draw_window's width rule could hide the sidebar again
        // in this frame.
        app.views.layout_done = true;
        app.views.sidebar.focus_search_request = true;
        focus_server_search(app.views);
    }

    app.send_timed_requests(input);

    begin_remote_frame(app, &input);
    if (ImGui::GetCurrentContext()) draw_window(app);
    // The input is lent for draw_window alone; null takes its place before the later steps run.
    begin_remote_frame(app, nullptr);
    vnc_housekeeping(app);
    // Read after drawing, so a lock pressed in the top bar already stops polling in this frame.
    if (app.unlocked) poll_remote_sessions(app);
    // Dialogs and the palette draw; a headless App has nothing to draw them in.
    if (!ImGui::GetCurrentContext()) return;
    show_dialogs(app);
    // The choice is made anew because show_dialogs may just have closed the dialog.
    if (choose_dialog(app).kind != DialogKind::None) notice_over_dialog(app.error_message, app.info_message);
    run_palette(app, input);
}

void show_dialogs(App& app) {
    const DialogChoice choice = choose_dialog(app);
    if (choice.unpin) app.dialogs.shown_approval.reset();
    const trelvik::Json& pending = pending_approvals(app);
    switch (choice.kind) {
        case DialogKind::None: return;
        case DialogKind::PinnedApproval:
        case DialogKind::Approval: {
            // Copied, so that the dialog keeps a valid approval even if handling a button changes
            // the pending list.
            const trelvik::Json approval = pending[*choice.approval];
            show_approval_dialog(app, approval);
            return;
        }
        case DialogKind::Form: {
            // The pointer into the list serves for copying only. The form dialog gets the address
            // of the local copy, or null when no approval was chosen, which also leaves out the
            // banner.
            const trelvik::Json* first = choice.approval ? &pending[*choice.approval] : nullptr;
            const trelvik::Json first_copy = first ? *first : trelvik::Json();
            show_open_form(app, first ? &first_copy : nullptr, pending.is_array() ? pending.size() : 0);
            return;
        }
        case DialogKind::Preview: {
            // The preview is taken out while its modal runs, so that the modal can set a new one.
            // It is put back only if the modal stays open and no new preview has appeared; kind
            // and value are separate copies because `taken` may be moved from.
            trelvik::Json taken = std::move(*app.dialogs.preview);
            app.dialogs.preview.reset();
            const std::string kind = json_string(taken, "kind");
            const trelvik::Json value = json_member_or_null(taken, "value");
            if (!import_preview_modal(app, kind, value) && !app.dialogs.preview) app.dialogs.preview = std::move(taken);
            return;
        }
        case DialogKind::HostKey: {
            // The scan is copied before drawing and the original dropped once the dialog reports
            // that it closed, whether by confirming or cancelling.
            const trelvik::Json scan = *app.dialogs.host_key_scan;
            if (host_key_dialog(app, scan)) app.dialogs.host_key_scan.reset();
            return;
        }
        case DialogKind::Secret:
            // The dialog reads the revealed text by reference, so the wipe has to wait until it
            // has returned.
            if (secret_dialog(app, app.secrets.revealed.text)) app.secrets.revealed.wipe();
            return;
        case DialogKind::Output: {
            const auto [title, text] = *app.dialogs.output_dialog;
            if (show_output_dialog(title, text)) app.dialogs.output_dialog.reset();
            return;
        }
    }
}

void run_palette(App& app, const InputEvents&) {
    if (!app.dialogs.palette.open) return;
    // A lock, a dialog or a pending AI request that turns up while the palette is open dismisses
    // it, so the palette does not take keys meant for them.
    if (!app.unlocked || !no_dialog_open(app) || ai_request_pending(app)) {
        dismiss_command_palette(app);
        return;
    }
    // These keys are taken out before the palette is drawn, so its text input does not act on them
    // too. All four are consumed even when Escape then wins over Enter.
    const bool escape = consume_plain_key(GLFW_KEY_ESCAPE, false);
    const bool up = consume_plain_key(GLFW_KEY_UP, true);  // held arrows keep moving
    const bool down = consume_plain_key(GLFW_KEY_DOWN, true);
    const bool enter = consume_plain_key(GLFW_KEY_ENTER, false);
    if (escape) {
        dismiss_command_palette(app);
        return;
    }
    PaletteFrame frame = command_palette(app, up, down, enter);
    if (!frame.chosen) {
        if (frame.close_requested) dismiss_command_palette(app);
        return;
    }
    // Closing hands the keyboard focus back to where it was before opening.
    dismiss_command_palette(app);
    // The choice is held in the local `frame`, so it survives the dismissal above, and the command
    // runs with the palette already closed.
    if (app.unlocked) app.run_command_target(*frame.chosen);
}

}  // namespace trelvik
