// The "VNC Viewer" tab of the selected server: the remote desktop while its
// session is connected, else the profile summary, the password and "VNC
// verbinden".
#pragma once

namespace trelvik {

struct App;

void vnc_viewer_tab(App& app);

}  // namespace trelvik
