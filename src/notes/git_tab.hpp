// The server tab "Git": the Git repositories assigned to the selected server.
#pragma once

#include <nlohmann/json.hpp>

namespace trelvik {

class PageContext;

void git_tab(PageContext app, const nlohmann::json& server);

}  // namespace trelvik
