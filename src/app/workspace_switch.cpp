/*
 * Leaves the open store in a fixed order: the local state changes first, then the backend is
 * asked.
 */
#include "app/workspace_switch.hpp"

#include "app/app.hpp"
#include "app/frame_decisions.hpp"

namespace trelvik {

void select_workspace(App& app, const std::string& id, bool offline) {
    if (!no_dialog_open(app) || ai_request_pending(app)) return;
    app.reset_state(false);
    // Set after the reset; install_team_state and workspace_switch_failed clear it.
    app.conn.workspace_switching = true;
    app.request("team-select", {{"id", id}, {"offline", offline}});
}

void lock_application(App& app) {
    app.enter_locked();
    app.request("lock", trelvik::Json::object());
}

}  // namespace trelvik
