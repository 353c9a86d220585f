#include "app/key_files.hpp"

#include <optional>
#include <string>

#include "app/app.hpp"
#include "link/wire.hpp"
#include "model/key_forms.hpp"
#include "model/json_helpers.hpp"
#include "platform/file_dialogs.hpp"

namespace trelvik {

namespace {

// The chosen path, or none when cancelled or refused. A path that is not UTF-8
// is refused: an altered name would name another file than the one chosen.
std::optional<std::string> chosen_path(App& app, const FileDialogRequest& request) {
    std::optional<std::string> path = file_dialogs() ? file_dialogs()(request) : std::nullopt;
    if (path && !wire::is_valid_utf8(*path)) {
        app.error_message = "Dateiname ist kein gültiges UTF-8; bitte einen anderen Namen wählen.";
        return std::nullopt;
    }
    return path;
}

}  // namespace

void pick_ssh_key_file(App& app, const nlohmann::json* scope) {
    FileDialogRequest request;
    request.title = "SSH-Schlüssel wählen";
    const std::optional<std::string> path = chosen_path(app, request);
    if (!path) return;
    app.form = key_import_form(*path, scope, app.state);
}

void export_public_key(App& app, const nlohmann::json& key) {
    FileDialogRequest request;
    request.save = true;
    request.default_name = key_public_file_name(key);
    const std::optional<std::string> path = chosen_path(app, request);
    if (!path) return;
    app.request("export-public", {{"id", json_member_or_null(key, "id")}, {"path", *path}});
}

}  // namespace trelvik
