// The SSH key vault: "Alle Schlüssel" and a server's "Schlüssel" tab.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;

// `scope`: the server whose tab is shown, null on "Alle Schlüssel".
void keys_page(PageContext app, const trelvik::Json* scope);

}  // namespace trelvik
