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
    list_searches.key_search.clear();
    sidebar.scroll_to_active = true;
    nav.select_server(std::move(id), archived, target);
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
    nav.enter_live_session(kind);
    nav.selected_server_id = server_id;
}

void App::navigate_back() {
    nav.navigate_back([this](const std::string& id) { return has_server(state, id); });
}

bool App::is_live_session_server() const {
    if (nav.page == Page::VncViewer) return nav.selected_server_id == vnc.server_id && vnc.connected;
    if (nav.page == Page::SshConsole)
        return nav.selected_server_id == ssh.server_id && (ssh.connected || !ssh.session_id.empty());
    return false;
}

}  // namespace trelvik
