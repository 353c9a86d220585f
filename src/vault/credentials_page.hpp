// The password manager: "Alle Zugänge" and a server's "Zugänge" tab.
#pragma once

#include <string_view>

namespace trelvik {

struct App;

// `scope`: the server whose tab is shown, empty on "Alle Zugänge".
void credentials_page(App& app, std::string_view scope);

}  // namespace trelvik
