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

void LiveSessions::end_all() {
    ssh.connected = false;
    vnc.connected = false;
    ssh.session_id.clear();
    vnc.session_id.clear();
    ssh.terminal = TerminalState{};
    ssh.resize = ResizeMemory{};

    ssh.wipe_pending_input();
    vnc.password.wipe();
    vnc.profile_server.clear();
    vnc.profile = nullptr;

    vnc.drop_picture();
    vnc.input.reset();
    ssh.server_id.clear();
    vnc.server_id.clear();
}

}  // namespace trelvik
