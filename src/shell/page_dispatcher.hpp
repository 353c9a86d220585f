// What the shell draws for the top bar, the page area, the import preview and
// the command palette. The views of the folders above the shell are handed in
// with install_views (the program does it at start), so that the shell links
// none of them; a page without a view shows its title.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/pages.hpp"
#include "model/view_state.hpp"

namespace trelvik {

struct App;

using View = void (*)(App&);

struct Views {
    View sidebar = nullptr;             // the sidebar panel's content
    View server_header = nullptr;       // above every tab of the selected server
    View server_placeholder = nullptr;  // a tab without a selected server
    View settings_heading = nullptr;
    View settings_body = nullptr;  // the sections of the current settings section
    std::array<View, kPageCount> pages{};
};
void install_views(const Views& views);
const Views& installed_views();

void show_page(App& app);
void sidebar_panel_view(App& app);

// True when it closed.
bool import_preview_modal(App& app, const std::string& kind, const nlohmann::json& value);

}  // namespace trelvik
