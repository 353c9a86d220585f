// Moving between servers and pages.
#include "app/app.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

// Records whose id is missing or no string are passed over. A state without a "servers" array,
// such as the empty object an App starts with, has no server.
bool has_server(const trelvik::Json& state, const std::string& wanted) {
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (!servers.is_array()) return false;
    for (const auto& server : servers) {
        const trelvik::Json& id = json_member_or_null(server, "id");
        if (id.is_string() && id.get_ref<const std::string&>() == wanted) return true;
    }
    return false;
}

}  // namespace

void App::select_server(std::string id, bool archived, Page target) {
    views.sidebar.search.clear();
    views.list_searches.key_search.clear();
    views.sidebar.scroll_to_active = true;
    nav.select_server(std::move(id), archived, target);
}

void App::switch_to_live_session(Page kind) {
    const std::optional<std::string> server_id = sessions.live_server(kind);
    // Both conditions are checked before anything moves, so a session whose server is no longer in
    // the state leaves page and selection as they were.
    if (!server_id || !has_server(state_, *server_id)) return;
    nav.enter_live_session(kind);
    nav.select(*server_id);
}

void App::navigate_back() {
    // The lookup uses the state at the time of leaving, since a newer state may lack the
    // remembered server.
    nav.navigate_back([this](const std::string& id) { return has_server(state_, id); });
}

bool App::is_live_session_server() const { return sessions.shows(nav.page(), nav.selected_server_id()); }

}  // namespace trelvik
