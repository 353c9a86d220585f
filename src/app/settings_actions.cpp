/*
 * Turns the settings buttons into a file dialog, a form or a backend request. The two backup
 * actions leave dialog and form to file_passphrase_form, while the inventory export opens its form
 * itself once a path is chosen. The update actions meet in app.views: the check's reply is stored
 * in update_check, and the download takes its suggested file name from there.
 */
#include "app/settings_actions.hpp"

#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/file_choice.hpp"
#include "app/file_passphrase_form.hpp"
#include "model/json_helpers.hpp"
#include "model/settings_forms.hpp"

namespace trelvik {

namespace {

// A save dialog without a file-type filter; the path, or none when cancelled or refused.
std::optional<std::string> choose_save_path(App& app, std::string title, std::string default_name) {
    FileDialogRequest request;
    request.title = std::move(title);
    request.save = true;
    request.default_name = std::move(default_name);
    return choose_file_path(app, request);
}

}  // namespace

void open_backup_form(App& app) {
    const trelvik::Json& context = json_member_or_null(app.state(), "context");
    file_passphrase_form(app, "Komplettsicherung für " + json_string(context, "name"), "backup", true, "qvbackup",
                         {{"backupContext", context_id_text(context)}});
}

void open_backup_check_form(App& app) {
    file_passphrase_form(app, "Sicherung öffnen", "preview-backup", false, "qvbackup", trelvik::Json::object());
}

void open_inventory_export(App& app) {
    std::optional<std::string> path = choose_save_path(app, "Inventar exportieren", "Trelvik-Inventar.json");
    if (path) app.dialogs.open_form(inventory_export_form(std::move(*path)));
}

void start_update_check(App& app) {
    // Both are dropped before the request goes out, so a failed check can't show its error beside
    // an older result.
    app.views.update_check.reset();
    app.views.update_error.reset();
    app.dispatch_request("check-update", trelvik::Json::object());
}

void start_update_download(App& app) {
    // Without a stored check result the dialog gets an empty default name.
    const std::string name = app.views.update_check ? json_string(*app.views.update_check, "fileName") : std::string();
    std::optional<std::string> path = choose_save_path(app, "Update-Paket speichern", name);
    if (!path) return;
    // Cleared only after a path is chosen, so a cancelled dialog leaves the earlier error on view.
    app.views.update_error.reset();
    app.request("download-update", {{"path", std::move(*path)}});
}

}  // namespace trelvik
