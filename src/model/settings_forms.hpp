// The forms the settings sections (and the lock screen) open: built from the
// store's settings record and context, with the params the backend expects.
// Drawing and sending are the form system's.
#pragma once

#include <string>

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// "save-settings" with the plan of automatic backups under "settings"; the
// passphrase starts empty (empty keeps the stored one). `context` is the state's
// "context"; its "id" travels as text ("" without one).
Form backup_plan_form(const trelvik::Json& settings, const trelvik::Json& context);

// "save-settings" with "idleMinutes" under "settings"; the context's "id" travels
// unchanged (null without one).
Form lock_time_form(const trelvik::Json& settings, const trelvik::Json& context);

// "change-password" with the current and the new passphrase (the repeat field is
// added while the form is open).
Form change_password_form();

// "preview-previous": the passphrase of the store's previous state.
Form previous_state_form();

// "export-inventory" to `path`, after a ticked confirmation.
Form inventory_export_form(std::string path);

// The context's "id" when it is a text, else "".
std::string context_id_text(const trelvik::Json& context);

}  // namespace trelvik
