// The App's side of the remote sessions: opening an SSH session or the VNC page
// for a server, the polls that carry queued input out, and what leaving the VNC
// page releases.
#pragma once

#include "lib/json/json.hpp"

#include <string_view>

#include "model/pages.hpp"
#include "model/session_types.hpp"

namespace trelvik {

struct App;

// Enters the console of a live session of the server; else, by readiness, opens
// the server form (missing user or key), scans the host key, or opens a session.
void open_ssh_session(App& app, const trelvik::Json& server);
// Remembers where the user came from and shows the VNC page; a server without
// a VNC profile gets the profile form first.
void open_vnc_page(App& app, const trelvik::Json& server);
// Ends the session of the SSH console or VNC viewer page at once, without
// waiting for the backend; false for another page or while a close is under way.
bool close_remote_session(App& app, Page kind);
// A key that is not archived and whose private part is in the store.
bool has_usable_private_key(const trelvik::Json& keys, const trelvik::Json& state);
// The first record whose "id" is this text.
const trelvik::Json* find_record_by_id(const trelvik::Json& records, std::string_view id);
// At most every 100 ms: sends queued SSH input and VNC events while no poll of
// that kind is answered yet.
void poll_remote_sessions(App& app);
// Hands the frame's input events to the terminal and the VNC viewer while the
// pages draw, and follows the window's keyboard focus; none ends the frame.
void begin_remote_frame(App& app, const InputEvents* input);
// Off the VNC page its password and profile go; a session not shown releases
// its pressed buttons and keys.
void vnc_housekeeping(App& app);

}  // namespace trelvik
