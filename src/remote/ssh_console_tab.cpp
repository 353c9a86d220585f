/*
 * Decides in each frame whether the selected server owns the SSH session, and draws either the
 * connect bar or the status row with the terminal. The terminal widget only reports what happened;
 * this code then queues its bytes in `pending_input`, requests a resize, and serves copy and
 * paste. Buffers that held input are wiped once their bytes are queued.
 */
#include "remote/ssh_console_tab.hpp"

#include <imgui.h>
#include <openssl/crypto.h>

#include "app/page_context.hpp"
#include "look/dialog_parts.hpp"
#include "look/spinner.hpp"
#include "look/widgets.hpp"
#include "model/json_helpers.hpp"
#include "model/terminal_keys.hpp"
#include "platform/clipboard.hpp"
#include "remote/remote_session_status.hpp"
#include "remote/terminal_widget.hpp"

namespace trelvik {

namespace {

// A session id is enough without a connection, so an ended session keeps its screen and its
// reconnect button.
bool live_here(const Navigation& nav, const LiveSessions& sessions) {
    return nav.page() == Page::SshConsole && sessions.ssh.server_id == nav.selected_server_id() &&
           (sessions.ssh.connected || !sessions.ssh.session_id.empty());
}

void ssh_connect_bar(PageContext app, const trelvik::Json& server, bool busy) {
    section_heading("SSH-Terminal");
    if (busy) {
        spinner();
        ImGui::SameLine();
        text_label("Verbindet …", false);
        ImGui::SameLine();
        if (remote_button("Abbrechen", !app.waiting_for("remote-close"))) app.close_remote_session(Page::SshConsole);
    } else {
        if (remote_button("Verbinden", !json_flag(server, "archived"))) app.open_ssh_session(server);
    }
    ImGui::SameLine();
    if (remote_button("Zugang einrichten")) app.nav().open(Page::Connections);
}

// Typed and pasted bytes are zeroed over the whole allocation once queued.
void wipe_whole(std::string& text) {
    // Capacity counts, not size: 5 characters in a 64-byte buffer clear all 64. OPENSSL_cleanse is
    // not optimised away as a plain memset before `clear` could be.
    if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

void append_input(LiveSessions& sessions, std::string& bytes) {
    sessions.ssh.pending_input.insert(sessions.ssh.pending_input.end(), bytes.begin(), bytes.end());
    wipe_whole(bytes);
}

}  // namespace

void ssh_console_tab(PageContext app) {
    // This optional owns the record that `server` refers to, so it must live to the end of the
    // function.
    const std::optional<trelvik::Json> selected = app.selected_server();
    if (!selected) return;
    const trelvik::Json& server = *selected;
    LiveSessions& sessions = app.sessions();
    if (!live_here(app.nav(), sessions)) {
        ssh_connect_bar(app, server, app.waiting_for("ssh-open"));
        if (sessions.ssh.connected)
            text_label("Die aktive Sitzung gehört zu einem anderen Server. Verbinden ersetzt sie.");
        return;
    }
    remote_session_status(app, server, sessions.ssh.connected);
    if (!live_here(app.nav(), sessions)) return;  // closed from the status row

    TerminalOutput out = terminal_widget(sessions.ssh.terminal, sessions.ssh.connected, sessions.view);
    // Typed bytes are queued before a paste of the same frame.
    append_input(sessions, out.input);
    // Without a session id there is no remote side to tell about the new size.
    if (out.resized && !sessions.ssh.session_id.empty()) app.request_ssh_resize(out.columns, out.rows);
    if (out.copied) app.copy_to_clipboard(std::move(*out.copied), false);
    if (out.paste_requested) {
        if (std::optional<std::string> text = app.clipboard_text()) {
            // The paste is prepared for the bracketed paste mode the screen is in now. Two buffers
            // then hold the text: `append_input` wipes the prepared one, and the clipboard copy
            // needs its own wipe.
            std::string bytes = sanitize_paste(*text, sessions.ssh.terminal.screen.bracketed_paste());
            append_input(sessions, bytes);
            wipe_whole(*text);
        }
    }
}

}  // namespace trelvik
