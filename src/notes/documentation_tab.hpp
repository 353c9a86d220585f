// The server tab "Dokumentation": the notes of the selected server with their
// attachments, searched and filtered through the App's DocumentationView.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;

void documentation_tab(PageContext app, const trelvik::Json& server);

// Shared with the Git tab: the full-width search field of the tab.
void documentation_search_field(const char* id, const char* hint, std::string& query);

}  // namespace trelvik
