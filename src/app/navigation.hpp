// Where the user is: the page, the settings section, the selected server, the
// place a live session page returns to, and the filters of the server
// directory in the sidebar.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/pages.hpp"

namespace trelvik {

struct Navigation {
    Page page = Page::Home;
    SettingsSection settings_section = SettingsSection::Appearance;
    std::string selected_server_id;
    // Where "back" leads from a live session page.
    Page previous_page = Page::Home;
    std::optional<std::string> previous_server;

    // The server directory's filters.
    std::optional<std::string> sidebar_collection;
    std::string sidebar_environment;
    bool favorites_only = false;
    bool archive_view = false;

    // The directory's collection, environment and favourite filters off, in the
    // active or the archive view.
    void show_all_servers(bool archive);
    // Shows `target` for the server `id` in the active or the archive view,
    // with the directory's collection, environment and favourite filters off.
    void select_server(std::string id, bool archived, Page target);
    // Shows a live session page; entered from elsewhere, the page and server
    // left are remembered for navigate_back.
    void enter_live_session(Page kind);
    // Leaves a live session page for the place remembered on entering it; a
    // remembered server that `server_exists` denies is not selected again.
    void navigate_back(const std::function<bool(const std::string&)>& server_exists);
};

}  // namespace trelvik
