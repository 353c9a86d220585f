// Start-up and release of the App.
#include "app/app.hpp"

#include "app/frame_decisions.hpp"

#include <chrono>

#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik {

App::App(AppServices given) : services(std::move(given)) {
    data_dir = services.data_dir;
    look.adopt(load_preferences(data_dir), system_dark());

    const Instant start = now();
    conn.last_poll_at = start;
    conn.last_status_at = start - std::chrono::seconds(10);
    conn.last_activity_at = start;
    secrets.clipboard = services.clipboard;
    secrets.revealed.deadline = start;

    dialogs.form.set_lease_return([this](const std::string& token) {
        dispatch_request("team-edit-end", {{"editToken", token}});
    });

    start_backend();
    dispatch_request("status", trelvik::Json::object());
}

void App::start_backend() {
    if (!services.spawn_backend) {
        error_message = "Der Hintergrunddienst konnte nicht gestartet werden.";
        return;
    }
    SpawnResult spawned = services.spawn_backend();
    if (auto* connection = std::get_if<std::unique_ptr<BackendConnection>>(&spawned)) {
        conn.bridge = std::move(*connection);
    } else {
        error_message = std::get<std::string>(spawned);
    }
}

void App::reconnect() {
    if (!services.spawn_backend) return;
    SpawnResult spawned = services.spawn_backend();
    auto* connection = std::get_if<std::unique_ptr<BackendConnection>>(&spawned);
    if (!connection) {
        error_message = std::get<std::string>(spawned);
        return;
    }
    // The old connection, if any, goes only once the new one runs.
    std::unique_ptr<BackendConnection> old = std::exchange(conn.bridge, std::move(*connection));
    old.reset();
    status = nullptr;
    error_message.clear();
    request("status", trelvik::Json::object());
}

void App::send_timed_requests(const InputEvents& input) {
    if (conn.status_due(now())) dispatch_request("status", trelvik::Json::object());
    if (unlocked && has_user_input(input) && conn.activity_due(now()))
        dispatch_request("activity", trelvik::Json::object());
    // The repaint 100 ms ahead is the frame loop's own wait (at most 100 ms);
    // waking the loop here at once would redraw without pause.
}

void App::change_appearance(const Preferences& chosen) {
    look.choose(chosen);
    look.preferences_changed(system_dark());
    const std::error_code error = save_preferences(data_dir, look.preferences());
    if (error) error_message = "Anzeigeeinstellungen konnten nicht gespeichert werden: " + error.message();
}

App::~App() {
    secrets.forget_shown();
    sessions.ssh.wipe_pending_input();
    sessions.vnc.password.wipe();
    // The form goes without returning its lease: the backend is stopped next.
    dialogs.form.set_lease_return({});
    dialogs.form.discard();
    conn.bridge.reset();  // stops the backend
}

}  // namespace trelvik
