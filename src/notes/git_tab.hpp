// The server tab "Git": the Git repositories assigned to the selected server.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;

void git_tab(PageContext app, const trelvik::Json& server);

}  // namespace trelvik
