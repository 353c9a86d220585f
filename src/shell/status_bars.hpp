// The thin panels around an unlocked page: the status bar at the bottom, and at
// the top the store-state bar, the notice bar and the bar of open sessions. Each
// draws into the panel window it is called in and keeps no state of its own;
// what they show is worked out in status_bar_model.hpp.
#pragma once

#include <string>

namespace trelvik {

class PageContext;
class ShellContext;
struct PageViews;

// Store kind, backup problem, work under way (a request the user started is
// unanswered) and the counts at the right end.
void status_bar(PageContext app, bool work_under_way);

// The last error (first) or confirmation, with "Schließen", which empties its line.
void notice_bar(std::string& error_message, std::string& info_message);
// The confirmation over an open dialog, whose dimming covers the notice bar (a copy
// made inside the dialog says "Kopiert." there); nothing while an error shows.
void notice_over_dialog(const std::string& error_message, const std::string& info_message);

// A shared store that is not online or has an unconfirmed operation.
void workspace_state_bar(PageContext app);

// The back tab and one chip per open remote session.
void open_sessions_bar(ShellContext app);

// Gives the sidebar's search field "server-search" the keyboard from the next
// frame on.
void focus_server_search(PageViews& views);

}  // namespace trelvik
