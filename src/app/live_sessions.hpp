// The one SSH session and the one VNC session the App keeps, and what their
// two pages keep between frames.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/pages.hpp"
#include "model/remote_view_state.hpp"
#include "model/session_types.hpp"

namespace trelvik {

struct LiveSessions {
    SshSession ssh;
    VncSession vnc;
    RemoteViewState view;

    // The server of the live session the page `kind` shows: a connected VNC
    // session, an SSH session that is connected or still being opened.
    std::optional<std::string> live_server(Page kind) const;
    // The page `kind` shows the live session of `server_id`.
    bool shows(Page kind, std::string_view server_id) const;
    // One session ends: its input and terminal, or its picture and input, go; the
    // page still knows which server it showed.
    void end_ssh();
    void end_vnc();
    // Both sessions are forgotten (a new store, a lock): as above, and their
    // servers and the VNC password and profile.
    void end_all();
};

}  // namespace trelvik
