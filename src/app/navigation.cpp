/*
 * Moves the user between pages while keeping page, selection and sidebar filters consistent. The
 * larger moves are built from the smaller ones, and enter_live_session stores the place that
 * navigate_back later uses up.
 */
#include "app/navigation.hpp"

#include <utility>

namespace trelvik {

void Navigation::go_home() {
    page_ = Page::Home;
    selected_server_id_.clear();
}

void Navigation::open_for_server(std::string id, Page target) {
    selected_server_id_ = std::move(id);
    page_ = target;
}

void Navigation::open_settings(SettingsSection section) {
    settings_section_ = section;
    page_ = Page::Settings;
}

void Navigation::clear_filters() {
    sidebar_collection_.reset();
    sidebar_environment_.clear();
    favorites_only_ = false;
}

void Navigation::show_all_servers(bool archive) {
    clear_filters();
    archive_view_ = archive;
}

void Navigation::select_server(std::string id, bool archived, Page target) {
    show_all_servers(archived);
    open_for_server(std::move(id), target);
}

void Navigation::enter_live_session(Page kind) {
    // Going from one live page to the other keeps the first origin: Overview, SshConsole,
    // VncViewer still remembers Overview.
    if (!is_live_session_page(page_)) {
        previous_page_ = page_;
        previous_server_ = selected_server_id_;
    }
    page_ = kind;
}

void Navigation::navigate_back(const std::function<bool(const std::string&)>& server_exists) {
    page_ = Page::Overview;
    // Taking the server out uses it up, so a second call finds none remembered.
    std::optional<std::string> remembered = std::exchange(previous_server_, std::nullopt);
    const bool exists = remembered && server_exists(*remembered);
    const BackStep step = navigate_back_step(previous_page_, remembered.has_value(), exists);
    page_ = step.page;
    // select_remembered may be set only when a server was remembered; otherwise this would
    // dereference an empty optional.
    if (step.select_remembered) selected_server_id_ = *remembered;
    if (step.clear_selection) selected_server_id_.clear();
}

void Navigation::forget_store() {
    previous_server_.reset();
    // Settings and other pages that show neither a live session nor a collection stay open.
    if (is_live_session_page(page_) || page_ == Page::Collection) page_ = Page::Overview;
    show_all_servers(false);
    selected_server_id_.clear();
}

}  // namespace trelvik
