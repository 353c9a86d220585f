/*
 * Tells which server has a live session and resets sessions at two depths. end_ssh and end_vnc
 * clear the very fields live_server tests, so an ended session stops counting as live although its
 * server_id remains; end_all runs both and then clears the ids as well.
 */
#include "app/live_sessions.hpp"

namespace trelvik {

std::optional<std::string> LiveSessions::live_server(Page kind) const {
    if (kind == Page::VncViewer && vnc.connected) return vnc.server_id;
    if (kind == Page::SshConsole && (ssh.connected || !ssh.session_id.empty())) return ssh.server_id;
    return std::nullopt;
}

bool LiveSessions::shows(Page kind, std::string_view server_id) const {
    const std::optional<std::string> live = live_server(kind);
    return live && *live == server_id;
}

void LiveSessions::end_ssh() {
    ssh.connected = false;
    ssh.session_id.clear();
    ssh.terminal = TerminalState{};
    ssh.resize = ResizeMemory{};
    ssh.wipe_pending_input();
}

void LiveSessions::end_vnc() {
    vnc.connected = false;
    vnc.session_id.clear();
    vnc.drop_picture();
    vnc.input.reset();
}

void LiveSessions::end_all() {
    end_ssh();
    end_vnc();
    ssh.server_id.clear();
    vnc.server_id.clear();
    vnc.forget_password();
}

}  // namespace trelvik
