// The status row above a live SSH console or VNC viewer: close or reconnect,
// the session's state, and at the right what it shows and where to.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;

// `connected`: the session's own flag (the VNC viewer always passes true).
void remote_session_status(PageContext app, const trelvik::Json& server, bool connected);

// A button drawn disabled unless `enabled`; true on a click.
bool remote_button(const char* label, bool enabled = true);

}  // namespace trelvik
