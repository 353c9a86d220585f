// Switching the open store.
#pragma once

#include <string>

namespace trelvik {

struct App;

// Ends the current store's session and asks the backend to open `id`; nothing
// happens while a dialog, a revealed secret or an AI approval is open.
void select_workspace(App& app, const std::string& id, bool offline);

// The top bar's and the palette's lock: local lock first, then "lock" whatever
// the backend answers.
void lock_application(App& app);

}  // namespace trelvik
