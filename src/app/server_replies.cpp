// The replies about servers: saving one, its host key and SSH check, and the
// two steps of an SSH configuration import.
#include "app/app.hpp"
#include "app/reply_handlers.hpp"
#include "lib/secure/wipe_json.hpp"
#include "model/address.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void server_saved(App& app, BackendEvent& event, const ReplyContext& context) {
    const trelvik::Json& result = event.result;
    if ((!context.form_open && !context.request_id) || context.answers_form) {
        app.nav.open_for_server(result.is_string() ? result.get<std::string>() : std::string(), Page::Overview);
        if (context.answers_form) app.dialogs.close_form();
    }
    app.error_message.clear();
    app.info_message = "Server gespeichert.";
    follow_up(app, "snapshot");
    follow_up(app, "status");
}

void host_key_scanned(App& app, BackendEvent& event, const ReplyContext&) {
    app.dialogs.host_key_scan = std::move(event.result);
}

void ssh_tested(App& app, BackendEvent& event, const ReplyContext&) {
    app.dialogs.show_output("Ergebnis der SSH-Prüfung", pretty_json(event.result));
}

// The first step lists what would be imported: a confirmation form takes over the
// first form's lease and imports on confirming. The confirmed import saves.
void ssh_import_checked(App& app, BackendEvent& event, const ReplyContext& context) {
    trelvik::Json& result = event.result;
    if (!result.is_object() || !result.contains("servers")) return store_changed(app, event, context);
    if (!context.answers_form || !app.dialogs.form.has_value()) return;
    std::optional<Form> first = app.dialogs.form.take();  // its lease passes to the confirmation form
    FormPayload payload = first->payload();
    if (!payload.ok()) {
        app.dialogs.form.release(std::move(*first));  // nothing takes the lease over: hand it back
        return;
    }
    trelvik::Json& built = *payload.params;
    trelvik::Json params = {{"text", json_member_or_null(built, "text")}};
    for (const char* key : {"contextId", "baseRevision", "editToken"})
        if (built.contains(key)) params[key] = built[key];
    Form next = Form::create("SSH-Import prüfen", "import-ssh");
    next.with_confirmation("Diese Einträge importieren. Vorhandene Ziele überspringen.");
    const trelvik::Json& token = json_member_or_null(params, "editToken");
    next.lease_requested = token.is_string() && !token.get_ref<const std::string&>().empty();
    next.with_params(std::move(params));
    std::string message;
    const std::vector<std::string> lines = import_server_lines(json_array(result, "servers"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) message += '\n';
        message += lines[i];
    }
    message += "\n\n";
    message += json_string(result, "warnings");
    next.message = std::move(message);
    secure::wipe_json(built);
    first.reset();  // dropped without handing back: `next` holds the lease now
    app.dialogs.open_form(std::move(next));
}

}  // namespace trelvik
