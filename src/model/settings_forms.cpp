/*
 * Builds the forms of the settings sections, each naming a backend command and the fields to fill
 * in. The two "save-settings" forms first collect current settings as values and then declare
 * fields that refer to them by key. The other forms start without stored values.
 */
#include "model/settings_forms.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

std::string context_id_text(const trelvik::Json& context) { return json_string(context, "id"); }

Form backup_plan_form(const trelvik::Json& settings, const trelvik::Json& context) {
    trelvik::Json values = trelvik::Json::object();
    // These keys must match the field_from_values calls below. A setting that is absent goes in as
    // null, so each of the three keys exists.
    for (const char* key : {"backupDirectory", "backupHours", "backupRetention"})
        values[key] = json_member_or_null(settings, key);
    Form form = Form::with_values("Automatische Sicherungen", "save-settings", "settings", std::move(values));
    form.field_from_values("backupDirectory", "Sicherungsverzeichnis (leer = deaktiviert)", FieldKind::Text);
    // The passphrase is not among the copied values, so its empty start value is given here.
    form.field("backupPassphrase", "Sicherungs-Passphrase (leer = beibehalten)", "", FieldKind::Password);
    form.field_from_values("backupHours", "Sicherungsintervall in Stunden", FieldKind::Integer);
    form.field_from_values("backupRetention", "Anzahl automatischer Sicherungen", FieldKind::Integer);
    form.with_params({{"backupContext", context_id_text(context)}});
    return form;
}

Form lock_time_form(const trelvik::Json& settings, const trelvik::Json& context) {
    Form form = Form::with_values("Sperrzeit ändern", "save-settings", "settings",
                                  {{"idleMinutes", json_member_or_null(settings, "idleMinutes")}});
    form.field_from_values("idleMinutes", "Automatische Sperre nach Minuten (1–60)", FieldKind::Integer);
    // Unlike backup_plan_form, this passes the id with its JSON type, so a missing one is null
    // rather than an empty text.
    form.with_params({{"backupContext", json_member_or_null(context, "id")}});
    return form;
}

Form change_password_form() {
    return Form::create("Master-Passphrase ändern", "change-password")
        .field("current", "Bisherige Passphrase", "", FieldKind::Password)
        .field("password", "Neue Passphrase (mindestens 12 Zeichen)", "", FieldKind::Password);
}

Form previous_state_form() {
    return Form::create("Vorherigen Stand öffnen", "preview-previous")
        .field("password", "Master-Passphrase dieses Stands", "", FieldKind::Password);
}

Form inventory_export_form(std::string path) {
    // The path is no field: it is fixed when the form is built and travels as a parameter.
    return Form::create("Inventar exportieren", "export-inventory")
        .with_params({{"path", std::move(path)}})
        .with_confirmation(
            "Serveradressen, Benutzernamen und Fingerprints unverschlüsselt exportieren. Das Inventar enthält "
            "keine Passwörter oder privaten Schlüssel.");
}

}  // namespace trelvik
