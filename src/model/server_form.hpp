// The form that adds or edits a server ("save-server"), opened from the sidebar,
// the server header, the command palette and the templates page.
#pragma once

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// `values`: a server record to edit, a prefilled record without "id" (a
// template) or null for a new server with the usual defaults. `state` gives the
// key choices. Editing shows every field at once; adding keeps the advanced ones
// closed.
Form server_form(const trelvik::Json& values, const trelvik::Json& state);

}  // namespace trelvik
