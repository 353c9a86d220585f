/*
 * Builds each form from the given record, with the store's state for credentials or the selected
 * server's id for notes, and opens it.
 */
#include "app/record_forms.hpp"

#include "app/app.hpp"
#include "model/credential_form.hpp"
#include "model/documentation_forms.hpp"
#include "model/forms.hpp"

namespace trelvik {

void open_credential_form(App& app, const trelvik::Json& preset) {
    app.dialogs.open_form(credential_form(preset, app.state()));
}

void open_note_form(App& app, const trelvik::Json& note) {
    app.dialogs.open_form(note_form(note, app.nav.selected_server_id()));
}

}  // namespace trelvik
