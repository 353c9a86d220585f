/*
 * Both functions get their path from choose_file_path and stop without one, so a cancelled or
 * refused choice opens no form and sends no request.
 */
#include "app/key_files.hpp"

#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/file_choice.hpp"
#include "model/key_forms.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void pick_ssh_key_file(App& app, const trelvik::Json* scope) {
    FileDialogRequest request;
    request.title = "SSH-Schlüssel wählen";
    const std::optional<std::string> path = choose_file_path(app, request);
    if (!path) return;
    app.dialogs.open_form(key_import_form(*path, scope, app.state()));
}

void export_public_key(App& app, const trelvik::Json& key) {
    FileDialogRequest request;
    request.save = true;
    request.default_name = key_public_file_name(key);
    const std::optional<std::string> path = choose_file_path(app, request);
    if (!path) return;
    // The request names the key by id and carries no key text; the path is the chosen one, not the
    // suggested name.
    app.request("export-public", {{"id", json_member_or_null(key, "id")}, {"path", *path}});
}

}  // namespace trelvik
