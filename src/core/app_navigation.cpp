// Moving between servers and pages.
#include "core/app.hpp"
#include "core/json_helpers.hpp"

namespace trelvik {

void App::select_server(std::string id, bool archived, Page target) {
    // Filters left from an earlier search could hide the chosen server in the sidebar, so they go
    // before it is selected and scrolled to.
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
    // Going from one live session to the other keeps the place remembered before the first, so the
    // way back never leads to a session page.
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
        // An SSH session that has an id but is not connected can still be shown.
        if (!ssh.connected && ssh.session_id.empty()) return;
        server_id = ssh.server_id;
    } else {
        return;
    }
    // The session may outlive its server's entry in the state; without one the selection stays as
    // it is.
    bool found = false;
    const nlohmann::json& servers = json_member_or_null(state, "servers");
    if (servers.is_array()) {
        for (const auto& server : servers) {
            const nlohmann::json& id = json_member_or_null(server, "id");
            if (id.is_string() && id.get_ref<const std::string&>() == server_id) {
                found = true;
                break;
            }
        }
    }
    if (!found) return;
    if (!is_live_session_page(page)) {
        previous_page = page;
        previous_server = selected_server_id;
    }
    page = kind;
    selected_server_id = server_id;
}

}  // namespace trelvik
