// The form that creates a shared workspace (or shares the support inventory)
// from a prepared team profile.
#pragma once

#include <nlohmann/json.hpp>

namespace trelvik {

struct App;

// Replaces any open form.
void open_team_create_form(App& app, const nlohmann::json& profile);

}  // namespace trelvik
