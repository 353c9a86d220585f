// What the shell draws for the top bar, the page area, the import preview and
// the command palette. The views of the folders above the shell come from the
// App's view table (app/view_table.hpp), so that the shell links none of them; a
// page without a view shows its title.
#pragma once

#include <optional>
#include <string>

#include "lib/json/json.hpp"

#include "model/view_state.hpp"

namespace trelvik {

class PageContext;
class ShellContext;

void show_page(ShellContext app);
void sidebar_panel_view(ShellContext app);

// True when it closed.
bool import_preview_modal(PageContext app, const std::string& kind, const trelvik::Json& value);

}  // namespace trelvik
