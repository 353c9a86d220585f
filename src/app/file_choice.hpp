// The one way the application asks the desktop for a file: the chooser of the
// App's services, and a refusal of names that are not UTF-8.
#pragma once

#include <optional>
#include <string>

#include "platform/file_dialogs.hpp"

namespace trelvik {

struct App;

// The chosen path, or none when the user cancelled or no chooser could be shown.
// A path that is not UTF-8 is refused on the App's error line: an altered name
// would read or write another file than the one chosen.
std::optional<std::string> choose_file_path(App& app, const FileDialogRequest& request);

}  // namespace trelvik
