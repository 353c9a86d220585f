/*
 * Draws simple pages and modals and carries out the state changes behind the command palette, the
 * save forms and the SSH and VNC sessions. The functions share App: opening a form fills app.form,
 * while opening a session switches the page or sends a request. Session input gathers in
 * app.ssh.pending_input and app.vnc.input.queue, and poll_remote_sessions moves it into requests
 * in batches. The releases that vnc_housekeeping queues for a hidden viewer leave the same way, so
 * polling has to go on for them.
 */
#include "core/pages_placeholder.hpp"

#include <openssl/evp.h>

#include <chrono>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/address.hpp"
#include "core/app.hpp"
#include "core/frame_update.hpp"
#include "core/json_helpers.hpp"
#include "core/widgets.hpp"
#include "vault/secret_guard.hpp"
#include "platform/secure_wipe.hpp"

namespace trelvik {

namespace {

void title_text(std::string_view title) { ImGui::TextUnformatted(title.data(), title.data() + title.size()); }

// The heading goes through a std::string because a string_view need not end in a NUL. A modal that
// is not showing gives false, as does one whose button is not pressed.
bool closable_modal(const char* id, std::string_view title, const std::function<void()>& body = {}) {
    bool closed = false;
    if (begin_themed_modal(id)) {
        section_heading(std::string(title).c_str());
        if (body) body();
        if (primary_button("Schließen")) {
            closed = true;
            ImGui::CloseCurrentPopup();  // or the toolkit keeps the modal blocking input
        }
        end_themed_modal();
    }
    return closed;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // Each started group of three bytes becomes four characters, and EVP_EncodeBlock adds a NUL
    // that its return value leaves out. Four bytes give 4 * 2 + 1 = 9 reserved and 8 kept; empty
    // input gives 1 and 0.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

void top_bar(App&) { title_text("Trelvik Pro"); }

void show_page(App& app) { title_text(page_title(app.page)); }

bool import_preview_modal(App&, const std::string& kind, const nlohmann::json&) {
    return closable_modal("preview", kind == "preview-import" ? "Paketinhalt prüfen" : "Sicherung prüfen");
}

namespace {

std::optional<FocusedWidget> focused_widget() {
    if (!ImGui::GetCurrentContext()) return std::nullopt;
    const ImGuiContext& g = *GImGui;
    // An active widget wins over the navigation cursor, since it is the one being used; the last
    // field tells whether it is the text input being edited.
    if (g.ActiveId != 0 && g.ActiveIdWindow)
        return FocusedWidget{g.ActiveId, g.ActiveIdWindow->ID, g.InputTextState.ID == g.ActiveId};
    if (g.NavId != 0 && g.NavWindow) return FocusedWidget{g.NavId, g.NavWindow->ID, false};
    return std::nullopt;
}

void give_focus_back(const FocusedWidget& widget) {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiWindow* window = ImGui::FindWindowByID(widget.window);
    if (!window) return;
    ImGuiContext& g = *GImGui;
    // FocusWindow sets NavId itself from what the window remembers, so the saved id has to be
    // written after it.
    ImGui::FocusWindow(window);
    g.NavId = widget.id;
    g.NavLayer = ImGuiNavLayer_Main;
    window->NavLastIds[ImGuiNavLayer_Main] = widget.id;
    // A text field is entered again in the next frame, keeping its cursor.
    if (widget.text_field) {
        g.NavNextActivateId = widget.id;
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
    }
}

}  // namespace

void open_command_palette(App& app) {
    if (!app.unlocked || !no_dialog_open(app) || ai_request_pending(app)) return;
    // A repeated call while the palette is open keeps the query and the saved focus; saving again
    // could record the palette's own search field as the place to return to.
    if (!app.palette.open) {
        app.palette.restore_focus = focused_widget();
        wipe_text(app.palette.query);
        app.palette.selected = 0;
    }
    app.palette.open = true;
    app.palette.focus_search = true;
}

void close_command_palette(App& app) {
    app.palette.open = false;
    wipe_text(app.palette.query);
    app.palette.focus_search = false;
    app.palette.selected = 0;
    app.palette.restore_focus.reset();
}

void dismiss_command_palette(App& app) {
    // Copied first, because close_command_palette resets restore_focus.
    const std::optional<FocusedWidget> focus = app.palette.restore_focus;
    close_command_palette(app);
    if (focus) give_focus_back(*focus);
}

PaletteFrame command_palette(App&, bool, bool, bool) {
    PaletteFrame frame;
    if (begin_themed_modal("commands")) {
        section_heading("Befehle");
        if (primary_button("Schließen")) frame.close_requested = true;
        end_themed_modal();
    }
    return frame;
}

void open_credential_form(App& app, const nlohmann::json& preset) {
    Form form = Form::with_values("Zugang speichern", "save-credential", "credential",
                                  preset.is_object() ? preset : nlohmann::json::object());
    form.field_from_values("name", "Name", FieldKind::Text);
    app.form = std::move(form);
}

void open_note_form(App& app, const nlohmann::json& note) {
    Form form = Form::with_values("Notiz speichern", "save-note", "note",
                                  note.is_object() ? note : nlohmann::json::object());
    // The server comes from the current selection, whatever the note itself holds.
    form.with_params({{"serverId", app.selected_server_id}});
    form.field_from_values("title", "Titel", FieldKind::Text);
    app.form = std::move(form);
}

void open_ssh_session(App& app, const nlohmann::json& server) {
    const nlohmann::json& archived = json_member_or_null(server, "archived");
    if ((archived.is_boolean() && archived.get<bool>()) || json_str_or_empty(server, "protocol") != "SSH") return;
    const nlohmann::json& id = json_member_or_null(server, "id");
    // A session already connected to this server is shown again instead of being opened a second
    // time.
    if (app.ssh.connected && id.is_string() && id.get_ref<const std::string&>() == app.ssh.server_id) {
        app.enter_ssh_console();
        return;
    }
    switch (ssh_readiness(app.state, server)) {
    case SshNoUser:
    case SshNoUsableKey:
        if (app.can_write()) app.form = server_form(server, app.state);
        else app.error_message = "Für den SSH-Zugang muss jemand mit Schreibrechten Benutzer und privaten Schlüssel zuordnen.";
        return;
    case SshHostUnconfirmed:
        app.request("host-scan", {{"id", id}});
        return;
    default:
        app.enter_ssh_console();
        app.request("ssh-open", {{"id", id}});
        return;
    }
}

void open_vnc_page(App& app, const nlohmann::json&) {
    // Moving here from another live session page keeps the page and server saved earlier, so they
    // still name where the user was before the sessions.
    if (!is_live_session_page(app.page)) {
        app.previous_page = app.page;
        app.previous_server = app.selected_server_id;
    }
    app.page = Page::VncViewer;
}

void poll_remote_sessions(App& app) {
    const Instant now = app.now();
    if (now - app.last_poll_at <= std::chrono::milliseconds(100)) return;
    if (app.ssh.connected && app.in_flight.count("ssh-io") == 0) {
        std::vector<std::uint8_t>& queued = app.ssh.pending_input;
        // One request takes up to 65536 bytes: with 70000 queued, 4464 wait for a later poll. An
        // empty queue still sends a request, with empty input.
        const std::size_t count = std::min<std::size_t>(65536, queued.size());
        std::vector<std::uint8_t> taken(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
        queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
        std::string encoded = base64(taken);
        app.request("ssh-io", {{"sessionId", app.ssh.session_id}, {"inputBase64", encoded}});
        // Both locals still hold what was typed, since the request's JSON got its own copy of
        // encoded.
        OPENSSL_cleanse(taken.data(), taken.size());
        wipe_text(encoded);
    }
    if (app.vnc.connected && app.in_flight.count("vnc-io") == 0) {
        nlohmann::json events = nlohmann::json::array();
        for (int i = 0; i < 256 && !app.vnc.input.queue.empty(); ++i) {
            events.push_back(app.vnc.input.queue.front().to_json());
            app.vnc.input.queue.pop_front();
        }
        app.request("vnc-io", {{"sessionId", app.vnc.session_id}, {"inputEvents", std::move(events)}});
    }
    app.last_poll_at = now;
}

void vnc_release_all(VncInput& input) {
    // One pointer event stands for all pressed buttons, at the last known position if there is
    // one. Clearing pressed_buttons and pressed_keys makes a second call queue nothing until
    // something is pressed again.
    if (input.pressed_buttons != 0) {
        VncInputEvent up;
        up.type = VncInputEvent::Type::Pointer;
        if (input.pointer) {
            up.x = input.pointer->first;
            up.y = input.pointer->second;
        }
        input.queue.push_back(up);
        input.pressed_buttons = 0;
    }
    input.wheel_x = input.wheel_y = 0;
    for (std::uint32_t key : input.pressed_keys) input.queue.push_back(VncInputEvent{VncInputEvent::Type::Key, key, false});
    input.pressed_keys.clear();
}

void vnc_housekeeping(App& app) {
    if (app.page != Page::VncViewer) {
        wipe_text(app.vnc.password);
        app.vnc.profile_server.clear();
        app.vnc.profile = nullptr;
    }
    // Locking the app or selecting another server counts as hidden too, even with the page still
    // on VncViewer; without the release, held keys would stay down at the remote end.
    const bool shown = app.unlocked && app.page == Page::VncViewer && app.selected_server_id == app.vnc.server_id;
    if (app.vnc.connected && !shown) vnc_release_all(app.vnc.input);
}

}  // namespace trelvik
