// The remote terminal's size. The request gate lets one "ssh-resize" be under
// way; a size asked for meanwhile is remembered and sent with the answer, so
// the remote terminal never keeps a stale size.
#include "app/app.hpp"

namespace trelvik {

namespace {

void send_size(App& app, TerminalSize size) {
    app.ssh.resize.sent = size;
    app.request("ssh-resize", {{"sessionId", app.ssh.session_id}, {"columns", size.columns}, {"rows", size.rows}});
}

}  // namespace

void App::request_ssh_resize(std::uint16_t columns, std::uint16_t rows) {
    if (ssh.session_id.empty()) return;
    ssh.resize.wanted = TerminalSize{columns, rows};
    if (in_flight.count("ssh-resize") > 0) return;
    send_size(*this, *ssh.resize.wanted);
}

void App::send_newest_ssh_size() {
    if (ssh.session_id.empty() || !ssh.resize.wanted || ssh.resize.wanted == ssh.resize.sent) return;
    if (in_flight.count("ssh-resize") > 0) return;
    send_size(*this, *ssh.resize.wanted);
}

}  // namespace trelvik
