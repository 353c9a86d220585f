/*
 * Runs the chooser held in the App's services and passes its path on only as valid UTF-8; a
 * missing chooser looks to callers like a cancelled dialog.
 */
#include "app/file_choice.hpp"

#include "app/app.hpp"
#include "lib/json/utf8.hpp"

namespace trelvik {

std::optional<std::string> choose_file_path(App& app, const FileDialogRequest& request) {
    const FileDialogs& choose = app.services.choose_file;
    std::optional<std::string> path = choose ? choose(request) : std::nullopt;
    if (path && !json::is_valid_utf8(*path)) {
        app.error_message = "Dateiname ist kein gültiges UTF-8; bitte einen anderen Namen wählen.";
        return std::nullopt;
    }
    return path;
}

}  // namespace trelvik
