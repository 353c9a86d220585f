// The menus of the SSH keys page: adding a key, a key's "Mehr" menu and its
// "Exportieren" menu. Each entry closes its menu, then acts.
#pragma once

#include "lib/json/json.hpp"

#include "model/key_rows.hpp"

namespace trelvik {

class PageContext;

// `scope`: the server whose "Schlüssel" tab is shown, null on "Alle Schlüssel".
void key_add_menu(PageContext app, const trelvik::Json* scope);
void key_context_menu(PageContext app, const trelvik::Json& key);
void key_export_menu(PageContext app, const trelvik::Json& key, const KeyControls& controls);

}  // namespace trelvik
