// The form that asks for the passphrase of a file the user picks first: package
// import and export, backup and restore, key export.
#pragma once

#include <string_view>

#include "lib/json/json.hpp"

namespace trelvik {

struct App;

// Shows an open (or, with `save`, a save) dialog titled `title` for files of
// `file_type`; on a choice, puts the passphrase form for `action` into the App's
// form slot with `params` plus the chosen "path". A cancelled dialog changes
// nothing; a path that is not UTF-8 is refused on the error line.
void file_passphrase_form(App& app, std::string_view title, std::string_view action, bool save,
                          std::string_view file_type, trelvik::Json params);

}  // namespace trelvik
