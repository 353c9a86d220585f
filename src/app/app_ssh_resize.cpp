// The remote terminal's size. The request gate lets one "ssh-resize" be under
// way; a size asked for meanwhile is remembered and sent with the answer, so
// the remote terminal never keeps a stale size.
#include "app/app.hpp"

namespace trelvik {

namespace {

void send_size(App& app, TerminalSize size) {
    app.sessions.ssh.resize.sent = size;
    app.request("ssh-resize",
                {{"sessionId", app.sessions.ssh.session_id}, {"columns", size.columns}, {"rows", size.rows}});
}

}  // namespace

void App::request_ssh_resize(std::uint16_t columns, std::uint16_t rows) {
    if (sessions.ssh.session_id.empty()) return;
    sessions.ssh.resize.wanted = TerminalSize{columns, rows};
    if (conn.waiting_for("ssh-resize")) return;
    send_size(*this, *sessions.ssh.resize.wanted);
}

void App::send_newest_ssh_size() {
    if (sessions.ssh.session_id.empty() || !sessions.ssh.resize.wanted ||
        sessions.ssh.resize.wanted == sessions.ssh.resize.sent)
        return;
    if (conn.waiting_for("ssh-resize")) return;
    send_size(*this, *sessions.ssh.resize.wanted);
}

}  // namespace trelvik
