// The "VNC Viewer" tab of the selected server: the remote desktop while its
// session is connected, else the profile summary, the password and "VNC
// verbinden".
#pragma once

namespace trelvik {

class PageContext;

void vnc_viewer_tab(PageContext app);

}  // namespace trelvik
