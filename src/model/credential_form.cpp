/*
 * Builds the save and delete forms of a credential. The save form first fills its fields from the
 * record, then sorts them by credential_field_rank and marks the rarely needed ones as advanced,
 * so the order of the calls below is not the order on screen.
 */
#include "model/credential_form.hpp"

#include <algorithm>

#include "model/credential_fields.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

Form credential_form(const trelvik::Json& values, const trelvik::Json& state) {
    const trelvik::Json record = values.is_object() ? values : trelvik::Json::object();
    // Only a non-empty string id makes the record an existing one; a preset without an id gets no
    // hint about keeping the secret.
    const bool existing = !json_str_or_empty(record, "id").empty();
    Form form = Form::with_values("Zugang speichern", "save-credential", "credential", record);
    form.field_from_values("name", "Bezeichnung", FieldKind::Text);
    form.field_from_values("kind", "Art", FieldKind::Select,
                           {{"password", "Passwort"}, {"token", "Token"}, {"api-key", "API-Schlüssel"}});
    // The heading attaches to the field added last, so it must directly follow serverId; it then
    // moves with that field in the sort.
    form.field_from_values("serverId", "Server", FieldKind::Select, select_options(state, "servers"))
        .heading("Anmeldung");
    form.field_from_values("repositoryId", "Git-Repository (optional)", FieldKind::Select);
    form.field_from_values("username", "Konto", FieldKind::Text);
    form.field_from_values("url", "Dienst-URL ohne Token", FieldKind::Text);
    form.field("secret", "Passwort / Token", "", FieldKind::Password);
    if (existing) form.hint("Leer lassen, um das gespeicherte Geheimnis beizubehalten.");

    // "url" has no rank of its own and gets 6, so it ends up last, after repositoryId with 5.
    std::stable_sort(form.fields.begin(), form.fields.end(), [](const FormField& a, const FormField& b) {
        return credential_field_rank(a.key) < credential_field_rank(b.key);
    });
    for (FormField& field : form.fields) {
        if (field.key != "url" && field.key != "repositoryId") continue;
        field.advanced = true;
        if (!field.value.empty()) form.advanced_shown = true;
    }
    form.generator = PasswordGeneratorOptions{24, false, true, true, true, true, false};
    return form;
}

Form credential_delete_form(const trelvik::Json& record) {
    return Form::create("Zugang löschen", "delete-credential")
        .with_confirmation("Zugang „" + json_string(record, "name") + "“ aus dem Tresor löschen.")
        .with_params({{"id", json_member_or_null(record, "id")}});
}

}  // namespace trelvik
