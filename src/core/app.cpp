// Start-up and release of the App.
#include "core/app.hpp"
#include "core/theme.hpp"

#include <chrono>

#include <imgui.h>

#include "vault/secret_guard.hpp"
#include "platform/secure_wipe.hpp"

namespace trelvik {

App::App(AppServices given) : services(std::move(given)) {
    data_dir = services.data_dir;
    const Preferences preferences = load_preferences(data_dir);
    theme = preferences.theme;
    density = preferences.density;
    reduce_motion = preferences.reduce_motion;
    const bool system_dark = services.system_dark ? services.system_dark() : true;

    const Instant start = now();
    last_poll_at = start;
    clipboard = services.clipboard;
    ssh.terminal = TerminalState{};
    last_status_at = start - std::chrono::seconds(10);
    last_activity_at = start;
    revealed.deadline = start;

    dark = theme == ThemeMode::Dark ? true : theme == ThemeMode::Light ? false : system_dark;
    // Without a toolkit context (tests drive the App headless) there is no style to set.
    if (ImGui::GetCurrentContext()) apply_appearance(dark, density, reduce_motion);

    form.set_lease_return([this](const std::string& token) {
        dispatch_request("team-edit-end", {{"editToken", token}});
    });

    start_backend();
    dispatch_request("status", nlohmann::json::object());
}

void App::start_backend() {
    if (!services.spawn_backend) {
        error_message = "Der Hintergrunddienst konnte nicht gestartet werden.";
        return;
    }
    SpawnResult spawned = services.spawn_backend();
    if (auto* connection = std::get_if<std::unique_ptr<BackendConnection>>(&spawned)) {
        bridge = std::move(*connection);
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
    std::unique_ptr<BackendConnection> old = std::exchange(bridge, std::move(*connection));
    old.reset();
    status = nullptr;
    error_message.clear();
    request("status", nlohmann::json::object());
}

App::~App() {
    clear_copied_secret(*this);
    revealed.wipe();
    ssh.wipe_pending_input();
    wipe_text(vnc.password);
    // The form goes without returning its lease: the backend is stopped next.
    form.set_lease_return({});
    form.discard();
    bridge.reset();  // stops the backend
}

}  // namespace trelvik
