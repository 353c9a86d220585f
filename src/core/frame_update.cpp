// App::update: once a frame, inside the toolkit's frame.
#include "core/frame_update.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "core/address.hpp"
#include "core/app.hpp"
#include "core/theme.hpp"
#include "core/json_helpers.hpp"
#include "core/pages_placeholder.hpp"
#include "navigation/secret_input.hpp"
#include "vault/secret_guard.hpp"

namespace trelvik {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A start that lies after now counts as zero, so the timers that compare this value never see a
// negative span.
std::chrono::nanoseconds elapsed_since(Instant then, Instant now) {
    return now > then ? now - then : std::chrono::nanoseconds(0);
}

// The sort key of one pending approval; a part that is missing or has the wrong type stays empty
// instead of failing.
struct ApprovalKey {
    std::optional<std::int64_t> expires;
    std::optional<std::string> id;
};

ApprovalKey approval_key(const nlohmann::json& entry) {
    ApprovalKey key;
    const nlohmann::json& expires = json_member_or_null(entry, "expires");
    if (expires.is_number_integer()) {
        // The JSON library keeps unsigned numbers apart from signed ones. One above INT64_MAX
        // would turn negative in the cast, so it is left out and the entry sorts like one without
        // an expiry.
        if (expires.is_number_unsigned()) {
            const auto value = expires.get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(INT64_MAX)) key.expires = static_cast<std::int64_t>(value);
        } else {
            key.expires = expires.get<std::int64_t>();
        }
    }
    const nlohmann::json& id = json_member_or_null(entry, "id");
    if (id.is_string()) key.id = id.get<std::string>();
    return key;
}

// Absent parts sort first; ids byte by byte, a prefix first.
bool key_less(const ApprovalKey& a, const ApprovalKey& b) {
    // The id decides only between equal expiries, and two absent expiries are equal too. In order:
    // no expiry with id "b", then 100 with "a", then 100 with "ab", then 200 with "a".
    if (a.expires != b.expires) {
        if (!a.expires) return true;
        if (!b.expires) return false;
        return *a.expires < *b.expires;
    }
    if (a.id == b.id) return false;
    if (!a.id) return true;
    if (!b.id) return false;
    return *a.id < *b.id;
}

// The reference points into app.status and goes stale when the status is replaced. The result need
// not be an array, so callers check that before they index it.
const nlohmann::json& pending_approvals(const App& app) {
    return json_member_or_null(json_member_or_null(app.status, "broker"), "pending");
}

// Key repeats count as well as the first press, unlike in palette_shortcut.
bool key_event(const InputEvent& event, int key) {
    return event.kind == InputKind::Key && event.key == key &&
           (event.action == GLFW_PRESS || event.action == GLFW_REPEAT);
}

// Takes the key press out of the toolkit's input so no text field sees it.
void consume_key(int key) {
    // The range check guards the toolkit's key arrays, and the context check lets a headless App
    // pass through.
    if (!ImGui::GetCurrentContext() || key < 0 || key >= 512) return;
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = false;
    // A duration of -1 means "not held", so IsKeyPressed reports nothing more for this key in this
    // frame.
    io.KeysDownDuration[key] = -1.0f;
}

bool consume_plain_key(int key, bool repeat) {
    if (!ImGui::GetCurrentContext()) return false;
    ImGuiIO& io = ImGui::GetIO();
    // With Ctrl or Super held the key is left in the input for others; Shift and Alt make no
    // difference.
    if (io.KeyCtrl || io.KeySuper) return false;
    if (!ImGui::IsKeyPressed(key, repeat)) return false;
    consume_key(key);
    return true;
}

void draw_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, const std::function<void()>& body) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    // Begin may return false for a window that is not visible, but End is due in either case, and
    // the two pushed style values must come off again.
    if (ImGui::Begin(id, nullptr, flags)) body();
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// A panel whose right edge the user drags; the width it ends the frame with.
float draw_resizable_panel(const char* id, ImVec2 pos, float width, float height, float min_width, float max_width,
                           ImVec2 padding, const std::function<void()>& body) {
    // Position and size are set anew in every frame, so a drag lasts only if the caller stores the
    // returned width and passes it in next time.
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(std::clamp(width, min_width, max_width), height));
    // Minimum and maximum height are equal, which leaves the width as the only thing the user can
    // drag.
    ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, height), ImVec2(max_width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin(id, nullptr, flags)) body();
    // Must be read before End, while this panel is still the current window.
    const float shown = ImGui::GetWindowWidth();
    ImGui::End();
    ImGui::PopStyleVar(2);
    return shown;
}

}  // namespace

// Returns an index into the array as it is now, not a lasting handle. Expiries 50, 30, 30 with ids
// "c", "b", "a" give index 2; on a full tie the earlier entry stays, because only a strictly
// smaller key replaces it.
std::optional<std::size_t> first_expiring_approval(const nlohmann::json& pending) {
    if (!pending.is_array() || pending.empty()) return std::nullopt;
    std::size_t best = 0;
    ApprovalKey best_key = approval_key(pending[0]);
    for (std::size_t i = 1; i < pending.size(); ++i) {
        ApprovalKey key = approval_key(pending[i]);
        if (key_less(key, best_key)) {
            best = i;
            best_key = std::move(key);
        }
    }
    return best;
}

// Covers what the user or a reply has opened. Pending AI approvals and the command palette are not
// part of it; callers that care about them ask separately.
bool no_dialog_open(const App& app) {
    return !app.form.has_value() && !app.preview && !app.host_key_scan && app.revealed.text.empty() &&
           !app.output_dialog;
}

bool ai_request_pending(const App& app) {
    const nlohmann::json& pending = pending_approvals(app);
    return pending.is_array() && !pending.empty();
}

// Picks the one dialog of this frame without changing the App. An approval already on display
// comes first, even before an open form, so that it is not exchanged under the user's hands when a
// more urgent one arrives.
DialogChoice choose_dialog(const App& app) {
    DialogChoice choice;
    const nlohmann::json& pending = pending_approvals(app);
    const std::optional<std::size_t> first = first_expiring_approval(pending);
    if (app.shown_approval) {
        if (pending.is_array()) {
            for (std::size_t i = 0; i < pending.size(); ++i) {
                const nlohmann::json& id = json_member_or_null(pending[i], "id");
                // The pin is an id, since positions shift as the list changes: with "b" pinned,
                // the list a, b gives index 1, and once "a" is gone, index 0.
                if (id.is_string() && id.get_ref<const std::string&>() == *app.shown_approval) {
                    choice.kind = DialogKind::PinnedApproval;
                    choice.approval = i;
                    return choice;
                }
            }
        }
        // The pinned approval is no longer pending. The App is const here, so show_dialogs drops
        // the pin.
        choice.unpin = true;
    }
    // The order is the precedence: an unpinned approval waits until everything else is closed.
    if (app.form.has_value()) choice.kind = DialogKind::Form;
    else if (app.preview) choice.kind = DialogKind::Preview;
    else if (app.host_key_scan) choice.kind = DialogKind::HostKey;
    else if (!app.revealed.text.empty()) choice.kind = DialogKind::Secret;
    else if (app.output_dialog) choice.kind = DialogKind::Output;
    else if (first) choice.kind = DialogKind::Approval;
    // Set for the other kinds too, because the open form is told about the first waiting approval.
    choice.approval = first;
    return choice;
}

bool palette_shortcut(const InputEvents& input) {
    for (const InputEvent& event : input) {
        if (event.kind == InputKind::Key && event.key == GLFW_KEY_P && event.action == GLFW_PRESS &&
            (event.mods & GLFW_MOD_CONTROL) && (event.mods & GLFW_MOD_SHIFT) && !(event.mods & GLFW_MOD_ALT))
            return true;
    }
    return false;
}

// On the two session pages Ctrl+K alone is not taken and Shift is needed as well. On Overview both
// Ctrl+K and Ctrl+Shift+K match; on SshConsole only the latter does.
bool server_search_shortcut(const InputEvents& input, Page page) {
    const bool session_page = page == Page::SshConsole || page == Page::VncViewer;
    for (const InputEvent& event : input) {
        if (!key_event(event, GLFW_KEY_K) || !(event.mods & GLFW_MOD_CONTROL)) continue;
        if (session_page && !(event.mods & GLFW_MOD_SHIFT)) continue;
        return true;
    }
    return false;
}

// A change of window focus alone does not count as activity of the user.
bool has_user_input(const InputEvents& input) {
    for (const InputEvent& event : input)
        if (event.kind != InputKind::Focus) return true;
    return false;
}

// Replies are taken in first, so shortcuts, timers and panels of this frame work on the newest
// state. Dialogs and the palette come last, after the panels have had their say.
void App::update(const InputEvents& input) {
    drain_backend_events();

    // An editor the frame stopped drawing (a form closed by its reply, a revealed
    // secret that expired while selected) leaves its text in the toolkit's own edit
    // buffers; once no editor holds the keyboard they are cleared.
    if (ImGuiContext* gui = ImGui::GetCurrentContext(); gui && gui->ActiveId == 0 && gui->InputTextState.ID != 0) {
        wipe_text_edit_leftovers();
    }

    // Theme sync.
    const bool wanted_dark = theme == ThemeMode::Dark    ? true
                             : theme == ThemeMode::Light ? false
                             : (services.system_dark ? services.system_dark() : true);
    // Styles are applied only on a change; a headless App still keeps its dark flag current.
    if (wanted_dark != dark) {
        dark = wanted_dark;
        if (ImGui::GetCurrentContext()) apply_appearance(dark, density, reduce_motion);
    }

    // Shortcuts.
    if (unlocked && no_dialog_open(*this) && !ai_request_pending(*this) && palette_shortcut(input)) {
        consume_key(GLFW_KEY_P);
        open_command_palette(*this);
    }
    if (unlocked && !palette.open && no_dialog_open(*this) && !ai_request_pending(*this) &&
        server_search_shortcut(input, page)) {
        sidebar_shown = true;
        // Marks the first layout as decided; otherwise a window narrower than 1000 would hide the
        // sidebar again further down, in the same frame.
        layout_done = true;
        sidebar.focus_search_request = true;
        focus_server_search(*this);
    }

    // Timed requests.
    if (elapsed_since(last_status_at, now()) > seconds(2)) {
        // Runs while locked too. The constructor sets last_status_at ten seconds back, so the
        // first frame already asks again.
        dispatch_request("status", nlohmann::json::object());
        last_status_at = now();
    }
    // At most one report in five seconds. Input three seconds after the last report sends nothing
    // and is not remembered; input after six seconds does send.
    if (unlocked && elapsed_since(last_activity_at, now()) > seconds(5) && has_user_input(input)) {
        dispatch_request("activity", nlohmann::json::object());
        last_activity_at = now();
    }
    // The repaint 100 ms ahead is the frame loop's own wait (at most 100 ms);
    // waking the loop here at once would redraw without pause.

    if (ImGui::GetCurrentContext()) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        // origin and size describe the area still free. Each panel below takes its part and
        // shrinks them, so the order of the calls is the layout.
        ImVec2 origin = viewport->WorkPos;
        ImVec2 size = viewport->WorkSize;
        if (!unlocked) {
            draw_panel("locked", origin, size, ImVec2(8, 8), [this] { locked_panel(*this); });
        } else {
            if (!layout_done) {
                // Decided once, not on every resize: a first width of 1000 shows the sidebar, 999
                // hides it, and later only explicit changes count.
                sidebar_shown = size.x >= 1000.0f;
                layout_done = true;
            }
            const float bar = ImGui::GetFrameHeight() + 8.0f;
            draw_panel("statusbar", ImVec2(origin.x, origin.y + size.y - bar), ImVec2(size.x, bar), ImVec2(12, 4),
                       [this] { status_bar(*this); });
            // The status bar sits at the bottom, so only the height shrinks; the toolbar at the
            // top also moves the origin.
            size.y -= bar;
            const float toolbar = ImGui::GetFrameHeight() + 10.0f;
            draw_panel("toolbar", origin, ImVec2(size.x, toolbar), ImVec2(10, 5), [this] { top_bar(*this); });
            origin.y += toolbar;
            size.y -= toolbar;
            // The top bar's lock button ends the panels after the two bars.
            if (unlocked) {
                if (sidebar_shown) {
                    // The width as drawn is stored before the origin moves, so the central panel
                    // follows the drag in the same frame.
                    sidebar.width = draw_resizable_panel("sidebar", origin, sidebar.width, size.y, 220.0f, 420.0f,
                                                         ImVec2(8, 8), [this] { sidebar_panel(*this); });
                    origin.x += sidebar.width;
                    size.x -= sidebar.width;
                }
                const nlohmann::json& context = json_member_or_null(state, "context");
                const nlohmann::json& shared = json_member_or_null(context, "shared");
                const nlohmann::json& pending = json_member_or_null(context, "pending");
                const nlohmann::json& connection = json_member_or_null(context, "connection");
                // Only a shared store gets this bar: when an operation is unconfirmed or the
                // connection is anything but "online". A missing connection value counts as not
                // online.
                const bool state_bar = shared.is_boolean() && shared.get<bool>() &&
                                       ((pending.is_string() && !pending.get_ref<const std::string&>().empty()) ||
                                        !(connection.is_string() && connection.get_ref<const std::string&>() == "online"));
                // Stacks one strip below the last by changing origin and size through the captured
                // references. With a frame height of 20 and a vertical padding of 4, the strip is
                // 28 high and the rest starts 28 lower.
                auto top_panel = [&](const char* id, ImVec2 padding, const std::function<void()>& body) {
                    const float height = ImGui::GetFrameHeight() + 2.0f * padding.y;
                    draw_panel(id, origin, ImVec2(size.x, height), padding, body);
                    origin.y += height;
                    size.y -= height;
                };
                if (state_bar) top_panel("workspace-state", ImVec2(8, 4), [this] { workspace_state_bar(*this); });
                if (!error_message.empty() || !info_message.empty())
                    top_panel("notice", ImVec2(20, 10), [this] { notice_bar(*this); });
                if (ssh.connected || !ssh.session_id.empty() || vnc.connected)
                    top_panel("open-sessions", ImVec2(10, 3), [this] { open_sessions_bar(*this); });

                // The session view counts as live only if the selected server is the one the
                // session belongs to; another server's console page is laid out like an ordinary
                // page.
                bool live = false;
                if (page == Page::VncViewer && selected_server_id == vnc.server_id) live = vnc.connected;
                else if (page == Page::SshConsole && selected_server_id == ssh.server_id)
                    live = ssh.connected || !ssh.session_id.empty();
                // The width compared here is what the sidebar has left over, not that of the
                // window.
                const float margin = live ? 8.0f : size.x < 1000.0f ? 12.0f : 20.0f;
                draw_panel("central", origin, size, ImVec2(margin, margin), [&] {
                    // These views draw straight into the panel, without the scrolling child the
                    // other pages get.
                    if (live || page == Page::Collection) {
                        show_page(*this);
                        return;
                    }
                    // The toolkit keeps the scroll position by child id. With server, page, store
                    // and settings section in it, each combination scrolls on its own instead of
                    // taking over the last one's position.
                    std::string scroll_id = "workspace-content|" + selected_server_id + "|" +
                                            std::string(page_title(page)) + "|";
                    const nlohmann::json& context_id = json_member_or_null(context, "id");
                    if (context_id.is_string()) scroll_id += context_id.get<std::string>();
                    scroll_id += page == Page::Settings ? "|" + std::to_string(static_cast<int>(settings_section))
                                                        : std::string("|-");
                    ImGui::BeginChild(scroll_id.c_str());
                    show_page(*this);
                    // Due whatever BeginChild returned.
                    ImGui::EndChild();
                });
            }
        }
    }
    // Runs while locked and without a toolkit context as well, whereas the remote polls need an
    // unlocked App. The flag is read anew, since the top bar may have locked it in this frame.
    vnc_housekeeping(*this);
    if (unlocked) poll_remote_sessions(*this);
    // Dialogs and the palette draw; a headless App has nothing to draw them in.
    if (!ImGui::GetCurrentContext()) return;
    // Dialogs go before the palette, so run_palette already sees what they opened or closed.
    show_dialogs();
    run_palette(input);
}

void App::show_dialogs() {
    const DialogChoice choice = choose_dialog(*this);
    if (choice.unpin) shown_approval.reset();
    const nlohmann::json& pending = pending_approvals(*this);
    switch (choice.kind) {
    case DialogKind::None:
        return;
    case DialogKind::PinnedApproval:
    case DialogKind::Approval: {
        // A copy, because the dialog gets the whole App and the original lives in its status.
        const nlohmann::json approval = pending[*choice.approval];
        show_approval_dialog(*this, approval);
        return;
    }
    case DialogKind::Form: {
        // The form learns of the most urgent approval and of how many wait, although none of them
        // is shown over it.
        const nlohmann::json* first = choice.approval ? &pending[*choice.approval] : nullptr;
        const nlohmann::json first_copy = first ? *first : nlohmann::json();
        handle_open_form(*this, first ? &first_copy : nullptr, pending.is_array() ? pending.size() : 0);
        return;
    }
    case DialogKind::Preview: {
        // Taken out of the App before drawing, so that the modal can put a new preview in its
        // place.
        nlohmann::json taken = std::move(*preview);
        preview.reset();
        const std::string kind = json_string(taken, "kind");
        const nlohmann::json value = json_member_or_null(taken, "value");
        // The modal must run first, then the check. The old preview returns only if the modal is
        // not finished and has set no other; a new one is never overwritten.
        if (!import_preview_modal(*this, kind, value) && !preview) preview = std::move(taken);
        return;
    }
    case DialogKind::HostKey: {
        const nlohmann::json scan = *host_key_scan;
        if (host_key_dialog(*this, scan)) host_key_scan.reset();
        return;
    }
    case DialogKind::Secret:
        // The secret is wiped, not just reset, once its dialog is done.
        if (secret_dialog(*this)) revealed.wipe();
        return;
    case DialogKind::Output: {
        const auto [title, text] = *output_dialog;
        if (show_output_dialog(*this, title, text)) output_dialog.reset();
        return;
    }
    }
}

void App::run_palette(const InputEvents&) {
    if (!palette.open) return;
    // A dialog or an approval may have come up since the palette opened; the palette gives way to
    // it.
    if (!unlocked || !no_dialog_open(*this) || ai_request_pending(*this)) {
        dismiss_command_palette(*this);
        return;
    }
    // All four keys are taken before the palette draws, so its text field does not act on them
    // too. Escape wins if Enter falls into the same frame.
    const bool escape = consume_plain_key(GLFW_KEY_ESCAPE, false);
    const bool up = consume_plain_key(GLFW_KEY_UP, true);  // held arrows keep moving
    const bool down = consume_plain_key(GLFW_KEY_DOWN, true);
    const bool enter = consume_plain_key(GLFW_KEY_ENTER, false);
    if (escape) {
        dismiss_command_palette(*this);
        return;
    }
    PaletteFrame frame = command_palette(*this, up, down, enter);
    if (!frame.chosen) {
        if (frame.close_requested) dismiss_command_palette(*this);
        return;
    }
    // Closing hands the keyboard focus back to where it was before opening.
    dismiss_command_palette(*this);
    if (unlocked) run_command_target(*frame.chosen);
}

void App::run_command_target(const CommandTarget& target) {
    // Empty without a selected server, in which case the commands that need one do nothing.
    const std::optional<nlohmann::json> server = selected_server();
    // A missing flag, or one that is not a boolean, counts as not archived.
    auto archived = [](const nlohmann::json& record) {
        const nlohmann::json& flag = json_member_or_null(record, "archived");
        return flag.is_boolean() && flag.get<bool>();
    };
    switch (target.kind) {
    case CommandTargetKind::OpenPage: {
        const std::optional<Page> next = page_from_index(target.page);
        if (!next) return;
        page = *next;
        // Home stands for no server; the other pages keep the selection.
        if (*next == Page::Home) selected_server_id.clear();
        return;
    }
    case CommandTargetKind::OpenSettings:
        settings_section = static_cast<SettingsSection>(target.section);
        page = Page::Settings;
        return;
    case CommandTargetKind::OpenServer: {
        const nlohmann::json& servers = json_member_or_null(state, "servers");
        if (!servers.is_array()) return;
        for (const auto& record : servers) {
            const nlohmann::json& id = json_member_or_null(record, "id");
            // Looked up again in the present state: a server that is gone is not selected, and the
            // archive view follows its current flag.
            if (id.is_string() && id.get_ref<const std::string&>() == target.server_id) {
                select_server(target.server_id, archived(record), Page::Overview);
                return;
            }
        }
        return;
    }
    case CommandTargetKind::SwitchSession:
        // Whether that session still exists is checked by switch_to_live_session itself.
        if (const std::optional<Page> kind = page_from_index(target.page)) switch_to_live_session(*kind);
        return;
    case CommandTargetKind::NewServer:
        // An empty record makes this the form for a new server; editing passes the selected one.
        form = server_form(nlohmann::json::object(), state);
        return;
    case CommandTargetKind::NewCredential:
        open_credential_form(*this, {{"kind", "password"}});
        return;
    case CommandTargetKind::NewNote:
        if (server) open_note_form(*this, nullptr);
        return;
    case CommandTargetKind::EditSelectedServer:
        if (server) form = server_form(*server, state);
        return;
    case CommandTargetKind::CopyAddress:
        // The last argument is false for an address, while secret_revealed passes true for a
        // secret.
        if (server) copy_to_clipboard(*this, server_address_text(*server), false);
        return;
    case CommandTargetKind::SshStep:
        if (server && !archived(*server)) open_ssh_session(*this, *server);
        return;
    case CommandTargetKind::OpenVnc:
        if (server && !archived(*server)) open_vnc_page(*this, *server);
        return;
    case CommandTargetKind::Lock:
        // The App locks itself before the request goes out, so it does not wait for the backend's
        // answer.
        enter_locked();
        request("lock", nlohmann::json::object());
        return;
    }
}

}  // namespace trelvik
