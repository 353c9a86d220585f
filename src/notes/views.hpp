// The page views of this folder as the shell calls them: each reads what it
// shows from the App.
#pragma once

#include <string>

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;

void documentation_view(PageContext app);
void git_view(PageContext app);
void maintenance_view(PageContext app);
void all_reminders_view(PageContext app);
void templates_view(PageContext app);

// One open reminder on the server overview.
void overview_reminder_line(PageContext app, const trelvik::Json& reminder, const std::string& today);

}  // namespace trelvik
