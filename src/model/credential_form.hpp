// The forms of one credential: "Zugang speichern" (new or edited) and the
// confirmation that deletes it.
#pragma once

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// The save form built from a credential record or a preset: every member of it
// travels under "credential", the fields written over them. The secret is never
// prefilled; for an existing credential its hint says that empty keeps it.
Form credential_form(const trelvik::Json& values, const trelvik::Json& state);

// "Zugang löschen", to be confirmed.
Form credential_delete_form(const trelvik::Json& record);

}  // namespace trelvik
