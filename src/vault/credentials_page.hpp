// The password manager: "Alle Zugänge" and a server's "Zugänge" tab.
#pragma once

#include <string_view>

namespace trelvik {

class PageContext;

// `scope`: the server whose tab is shown, empty on "Alle Zugänge".
void credentials_page(PageContext app, std::string_view scope);

}  // namespace trelvik
