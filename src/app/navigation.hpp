// Where the user is: the page, the settings section, the selected server, the
// place a live session page returns to, and the filters of the server
// directory in the sidebar. The shell and the pages read it and move through
// its methods; none of them sets a field by hand.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "model/pages.hpp"

namespace trelvik {

class Navigation {
public:
    Page page() const { return page_; }
    SettingsSection settings_section() const { return settings_section_; }
    // Empty when no server is selected.
    const std::string& selected_server_id() const { return selected_server_id_; }
    // Where "back" leads from a live session page; no server means none was
    // remembered.
    Page previous_page() const { return previous_page_; }
    const std::optional<std::string>& previous_server() const { return previous_server_; }

    // The server directory's filters.
    const std::optional<std::string>& sidebar_collection() const { return sidebar_collection_; }
    const std::string& sidebar_environment() const { return sidebar_environment_; }
    bool favorites_only() const { return favorites_only_; }
    bool archive_view() const { return archive_view_; }

    // Shows `target`; the selected server stays.
    void open(Page target) { page_ = target; }
    // Shows the home page, with no server selected.
    void go_home();
    // Shows `target` for the server `id`; the directory's filters stay.
    void open_for_server(std::string id, Page target);
    // Shows the settings page at `section`.
    void open_settings(SettingsSection section);
    // Selects the server `id`; the page and the filters stay.
    void select(std::string id) { selected_server_id_ = std::move(id); }
    // A selection that no longer exists is dropped.
    void clear_selection() { selected_server_id_.clear(); }

    void filter_collection(std::optional<std::string> collection) { sidebar_collection_ = std::move(collection); }
    void filter_environment(std::string environment) { sidebar_environment_ = std::move(environment); }
    void show_favorites_only(bool only) { favorites_only_ = only; }
    void show_archive(bool archive) { archive_view_ = archive; }
    // The collection, environment and favourite filters off; the view stays.
    void clear_filters();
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

    // The store closed: nothing is selected or remembered, the filters are off,
    // and a page that showed the store's live sessions or a collection shows
    // the (empty) server overview.
    void forget_store();

private:
    Page page_ = Page::Home;
    SettingsSection settings_section_ = SettingsSection::Appearance;
    std::string selected_server_id_;
    Page previous_page_ = Page::Home;
    std::optional<std::string> previous_server_;

    std::optional<std::string> sidebar_collection_;
    std::string sidebar_environment_;
    bool favorites_only_ = false;
    bool archive_view_ = false;
};

}  // namespace trelvik
