/*
 * Builds the forms that save and delete a reminder, together with the values and params they start
 * from. A page passes either new_reminder_values or a stored reminder to reminder_form, and the
 * result of reminder_params to reminder_delete_form.
 */
#include "model/reminder_forms.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

trelvik::Json new_reminder_values() { return {{"kind", "maintenance"}, {"repeatDays", 0}}; }

Form reminder_form(const trelvik::Json& values, const std::string& server_id) {
    // Values that are not an object are replaced by an empty one, so the fields always have an
    // object to read from.
    return Form::with_values("Termin speichern", "save-reminder", "reminder",
                             values.is_object() ? values : trelvik::Json::object())
        .with_params({{"serverId", server_id}})
        .field_from_values("title", "Aufgabe", FieldKind::Text)
        .field_from_values(
            "kind", "Art", FieldKind::Select,
            {{"maintenance", "Wartung"}, {"access", "Zugänge prüfen"}, {"rotation", "Schlüsselrotation"}})
        .field_from_values("due", "Fällig am (JJJJ-MM-TT)", FieldKind::Text)
        .field_from_values("owner", "Verantwortlich", FieldKind::Text)
        .field_from_values("repeatDays", "Wiederholung in Tagen, 0 = einmalig", FieldKind::Integer);
}

trelvik::Json reminder_params(const trelvik::Json& server, const trelvik::Json& reminder) {
    // The id is passed on as the JSON value it is, or as null when the reminder has none.
    return {{"serverId", json_string(server, "id")}, {"id", json_member_or_null(reminder, "id")}};
}

Form reminder_delete_form(trelvik::Json params, std::string_view title) {
    return Form::create("Termin löschen", "delete-reminder")
        .with_confirmation("Termin „" + std::string(title) + "“ löschen.")
        .with_params(std::move(params));
}

}  // namespace trelvik
