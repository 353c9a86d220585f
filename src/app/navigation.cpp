#include "app/navigation.hpp"

#include <utility>

namespace trelvik {

void Navigation::show_all_servers(bool archive) {
    sidebar_collection.reset();
    sidebar_environment.clear();
    favorites_only = false;
    archive_view = archive;
}

void Navigation::select_server(std::string id, bool archived, Page target) {
    show_all_servers(archived);
    selected_server_id = std::move(id);
    page = target;
}

void Navigation::enter_live_session(Page kind) {
    if (!is_live_session_page(page)) {
        previous_page = page;
        previous_server = selected_server_id;
    }
    page = kind;
}

void Navigation::navigate_back(const std::function<bool(const std::string&)>& server_exists) {
    page = Page::Overview;
    std::optional<std::string> remembered = std::exchange(previous_server, std::nullopt);
    const bool exists = remembered && server_exists(*remembered);
    const BackStep step = navigate_back_step(previous_page, remembered.has_value(), exists);
    page = step.page;
    if (step.select_remembered) selected_server_id = *remembered;
    if (step.clear_selection) selected_server_id.clear();
}

}  // namespace trelvik
