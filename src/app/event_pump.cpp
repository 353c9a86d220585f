// Applying what the backend answered: filters, failures, the generic success
// and the deadlines checked after every batch.
#include "app/app.hpp"
#include "app/app_event_context.hpp"
#include "model/json_helpers.hpp"
#include "app/secret_guard.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"

namespace trelvik {

namespace {

std::uint64_t count_member(const nlohmann::json& result, std::string_view name) {
    const nlohmann::json& value = json_member_or_null(result, name);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return 0;
}

}  // namespace

bool contains_app_locked(std::string_view text) { return text.find("APP_LOCKED") != std::string_view::npos; }

std::string generic_success_message(std::string_view method, const nlohmann::json& result) {
    if (method == "apply-import") {
        const std::uint64_t added = count_member(result, "added");
        const std::uint64_t replaced = count_member(result, "replaced");
        const std::uint64_t skipped = count_member(result, "skipped");
        if (added + skipped == 0) return "Paketimport abgeschlossen.";
        return "Serverimport abgeschlossen. " + std::to_string(added > replaced ? added - replaced : 0) +
               " hinzugefügt, " + std::to_string(replaced) + " ersetzt, " + std::to_string(skipped) + " übersprungen.";
    }
    if (method == "backup" || method.starts_with("export-")) return "Datei erfolgreich geschrieben und abgeschlossen.";
    return "Änderung erfolgreich gespeichert.";
}

void App::follow_up(std::string_view method) { dispatch_request(method, nlohmann::json::object()); }

void App::drain_backend_events() {
    if (conn.bridge) {
        std::vector<BackendEvent> events = conn.bridge->drain_events();
        for (auto& event : events) {
            apply_event(event);
            // Replies may carry secrets; nothing of them outlives the batch.
            secure::wipe_json(event.result);
            secure::wipe(event.error);
        }
    }
    secrets.expire(now());
}

void App::apply_event(BackendEvent& event) {
    const bool notification =
        event.method == "fatal" || event.method == "locked" || event.method == "workspace-changed";
    if (event.route.generation != conn.generation && !notification) return;
    conn.answered(event.method);

    if (!event.session_id.empty()) {
        if (event.method.starts_with("ssh-") && event.session_id != sessions.ssh.session_id) return;
        if (event.method.starts_with("vnc-") && event.session_id != sessions.vnc.session_id) return;
    }
    if (event.method == "ssh-resize" && !sessions.ssh.connected) return;

    EventContext context;
    context.form_open = dialogs.form.has_value();
    context.answers_form = context.form_open && event.route.request_id && *event.route.request_id == dialogs.form->id;
    context.request_id = event.route.request_id;

    if (!event.ok) apply_error(event, context);
    else apply_success(event, context);
}

void App::apply_error(const BackendEvent& event, const EventContext& context) {
    const std::string& text = event.error;
    const std::string& method = event.method;
    if ((method == "check-update" || method == "download-update") && !contains_app_locked(text)) {
        views.update_error = text;
        return;
    }
    if (method.starts_with("team-comparison-")) {
        team.comparison.chunk_queue.reset();
        if (team.comparison.reader.state != ReaderState::Closed) team.comparison.reader.state = ReaderState::Showing;
    }
    if (method == "team-edit-begin") {
        if (context.answers_form && dialogs.form.has_value()) {
            dialogs.form.discard();  // the lease was refused: nothing to hand back
            error_message =
                "Der Ausgangsstand hat sich geändert. Formular erneut öffnen; Eingaben waren noch nicht freigegeben.";
            follow_up("snapshot");
        }
        return;
    }
    if (method == "team-edit-end") return;
    if (method == "team-select") {
        conn.workspace_switching = false;
        follow_up("snapshot");
    }
    if (is_write_method(method) || method.starts_with("team-")) {
        follow_up("snapshot");
        follow_up("status");
    }
    if (method == "reveal-credential") secrets.copy_on_reveal = false;
    if (contains_app_locked(text) || method == "fatal") {
        enter_locked();
        if (method == "fatal") conn.bridge.reset();
    }
    if (method == "ssh-io") sessions.ssh.connected = false;
    if (method == "vnc-io") sessions.vnc.connected = false;

    error_message = text;
    // A size asked for while the failed resize was under way still goes out.
    if (method == "ssh-resize") send_newest_ssh_size();
    if (context.answers_form && dialogs.form.has_value()) {
        dialogs.form->error = text;
        ++dialogs.form->error_count;
    }
}

void App::generic_success(const BackendEvent& event, const EventContext& context) {
    if (context.answers_form) dialogs.close_form();
    error_message.clear();
    info_message = generic_success_message(event.method, event.result);
    follow_up("snapshot");
    follow_up("status");
}

}  // namespace trelvik
