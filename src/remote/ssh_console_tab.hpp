// The "SSH-Konsole" tab of the selected server: the connect bar while this
// server has no session, else the status row and the terminal.
#pragma once

namespace trelvik {

class PageContext;

void ssh_console_tab(PageContext app);

}  // namespace trelvik
