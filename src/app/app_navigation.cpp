// Moving between servers and pages.
#include "app/app.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

bool has_server(const nlohmann::json& state, const std::string& wanted) {
    const nlohmann::json& servers = json_member_or_null(state, "servers");
    if (!servers.is_array()) return false;
    for (const auto& server : servers) {
        const nlohmann::json& id = json_member_or_null(server, "id");
        if (id.is_string() && id.get_ref<const std::string&>() == wanted) return true;
    }
    return false;
}

}  // namespace

void App::select_server(std::string id, bool archived, Page target) {
    sidebar.search.clear();
    sidebar_collection.reset();
    sidebar_environment.clear();
    favorites_only = false;
    archive_view = archived;
    list_searches.key_search.clear();
    sidebar.scroll_to_active = true;
    selected_server_id = std::move(id);
    page = target;
}

void App::enter_ssh_console() {
    if (!is_live_session_page(page)) {
        previous_page = page;
        previous_server = selected_server_id;
    }
    page = Page::SshConsole;
}

void App::switch_to_live_session(Page kind) {
    std::string server_id;
    if (kind == Page::VncViewer) {
        if (!vnc.connected) return;
        server_id = vnc.server_id;
    } else if (kind == Page::SshConsole) {
        if (!ssh.connected && ssh.session_id.empty()) return;
        server_id = ssh.server_id;
    } else {
        return;
    }
    if (!has_server(state, server_id)) return;
    if (!is_live_session_page(page)) {
        previous_page = page;
        previous_server = selected_server_id;
    }
    page = kind;
    selected_server_id = server_id;
}

void App::navigate_back() {
    page = Page::Overview;
    std::optional<std::string> remembered = std::exchange(previous_server, std::nullopt);
    const bool exists = remembered && has_server(state, *remembered);
    const BackStep step = navigate_back_step(previous_page, remembered.has_value(), exists);
    page = step.page;
    if (step.select_remembered) selected_server_id = *remembered;
    if (step.clear_selection) selected_server_id.clear();
}

bool App::is_live_session_server() const {
    if (page == Page::VncViewer) return selected_server_id == vnc.server_id && vnc.connected;
    if (page == Page::SshConsole)
        return selected_server_id == ssh.server_id && (ssh.connected || !ssh.session_id.empty());
    return false;
}

}  // namespace trelvik
