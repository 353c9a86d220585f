// The page views of this folder as the shell calls them: each reads what it
// shows from the App.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace trelvik {

struct App;

void documentation_view(App& app);
void git_view(App& app);
void maintenance_view(App& app);
void all_reminders_view(App& app);
void templates_view(App& app);

// One open reminder on the server overview.
void overview_reminder_line(App& app, const nlohmann::json& reminder, const std::string& today);

}  // namespace trelvik
