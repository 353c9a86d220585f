// The server tab "Git": the Git repositories assigned to the selected server.
#pragma once

#include <nlohmann/json.hpp>

namespace trelvik {

struct App;

void git_tab(App& app, const nlohmann::json& server);

}  // namespace trelvik
