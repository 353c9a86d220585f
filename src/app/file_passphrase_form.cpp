/*
 * Asks for the file before the passphrase, so the form opens only for a path that choose_file_path
 * let through. The path joins the caller's params, which travel with the form for its action.
 */
#include "app/file_passphrase_form.hpp"

#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/file_choice.hpp"

namespace trelvik {

void file_passphrase_form(App& app, std::string_view title, std::string_view action, bool save,
                          std::string_view file_type, trelvik::Json params) {
    FileDialogRequest request;
    request.title = std::string(title);
    request.save = save;
    request.filter_name = std::string(file_type);
    request.extensions = {std::string(file_type)};
    // Server packages and key packages are imported through one dialog.
    if (file_type == "qvserver") request.extensions.push_back("qvkey");
    const std::optional<std::string> path = choose_file_path(app, request);
    if (!path) return;
    // Looked up before params can be replaced below; the member's presence adds the checkbox,
    // whatever its value.
    const bool has_private = params.is_object() && params.contains("private");
    Form form = Form::create(std::string(title), std::string(action));
    form.field("password", "Passphrase für diese Datei", "", FieldKind::Password);
    if (save) form.field("passwordRepeat", "Passphrase wiederholen", "", FieldKind::Password);
    if (has_private) form.field("private", "Private Schlüssel und zugehörige Zugänge", "false", FieldKind::Checkbox);
    // Params of another type, such as null, give way to an empty object so that "path" has a place
    // to go.
    if (!params.is_object()) params = trelvik::Json::object();
    params["path"] = *path;
    form.with_params(std::move(params));
    app.dialogs.open_form(std::move(form));
}

}  // namespace trelvik
