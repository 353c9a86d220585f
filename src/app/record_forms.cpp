#include "app/record_forms.hpp"

#include "app/app.hpp"
#include "model/credential_form.hpp"
#include "model/forms.hpp"

namespace trelvik {

void open_credential_form(App& app, const nlohmann::json& preset) {
    app.form = credential_form(preset, app.state);
}

void open_note_form(App& app, const nlohmann::json& note) {
    Form form = Form::with_values("Notiz speichern", "save-note", "note",
                                  note.is_object() ? note : nlohmann::json::object());
    form.with_params({{"serverId", app.selected_server_id}});
    form.field_from_values("title", "Titel", FieldKind::Text);
    app.form = std::move(form);
}

}  // namespace trelvik
