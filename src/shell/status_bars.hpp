// The thin panels around an unlocked page: the status bar at the bottom, and at
// the top the store-state bar, the notice bar and the bar of open sessions. Each
// draws into the panel window it is called in and keeps no state of its own;
// what they show is worked out in status_bar_model.hpp.
#pragma once

namespace trelvik {

struct App;
struct PageViews;

// Store kind, backup problem, work under way and the counts at the right end.
void status_bar(App& app);

// The last error (first) or confirmation, with "Schließen".
void notice_bar(App& app);
// The notice's message over an open dialog, whose dimming covers the notice bar (a
// copy made inside the dialog says "Kopiert." there).
void notice_over_dialog(const App& app);

// A shared store that is not online or has an unconfirmed operation.
void workspace_state_bar(App& app);

// The back tab and one chip per open remote session.
void open_sessions_bar(App& app);

// Gives the sidebar's search field "server-search" the keyboard from the next
// frame on.
void focus_server_search(PageViews& views);

}  // namespace trelvik
