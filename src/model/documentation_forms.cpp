/*
 * Assembles the note, attachment and repository forms as single call chains. Each chain starts on
 * a temporary Form and runs through the rvalue overloads, so the form is moved rather than copied
 * into the result. Ids go into the params beside the wrapped record, and the removal forms carry a
 * confirmation text, which makes Form::payload add "confirmed".
 */
#include "model/documentation_forms.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

Form note_form(const trelvik::Json& note, const std::string& server_id) {
    // A value that is not an object becomes an empty one, so both fields start empty and no id is
    // sent.
    return Form::with_values("Notiz speichern", "save-note", "note", note.is_object() ? note : trelvik::Json::object())
        .with_params({{"serverId", server_id}})
        .field_from_values("title", "Titel", FieldKind::Text)
        .field_from_values("text", "Dokumentation", FieldKind::Multiline);
}

Form attachment_removal_form(const trelvik::Json& attachment) {
    // The id keeps its JSON type, and a missing one is sent as null.
    return Form::create("Anhang entfernen", "remove-attachment")
        .with_confirmation("„" + json_string(attachment, "name") + "“ aus dem Arbeitsbereich entfernen.")
        .with_params({{"id", json_member_or_null(attachment, "id")}});
}

// A list of pairs that each start with a string becomes a JSON object here, not an array.
trelvik::Json new_repository_values() { return {{"account", "git"}, {"branch", "main"}}; }

Form repository_form(const trelvik::Json& values, const trelvik::Json& state, const std::string& server_id) {
    return Form::with_values("Repository speichern", "save-repository", "repository",
                             values.is_object() ? values : trelvik::Json::object())
        .with_params({{"serverId", server_id}})
        .field_from_values("name", "Name", FieldKind::Text)
        .field_from_values("remote", "Git-Remote ohne Passwort oder Token", FieldKind::Text)
        .field_from_values("path", "Checkout-Pfad auf dem Server", FieldKind::Text)
        .field_from_values("branch", "Branch", FieldKind::Text)
        .field_from_values("account", "Git-Konto", FieldKind::Text)
        .field_from_values("keyId", "SSH-Schlüssel", FieldKind::Select, select_options(state, "keys"))
        .field_from_values("notes", "Notizen", FieldKind::Multiline);
}

Form repository_removal_form(const trelvik::Json& server, const trelvik::Json& repository) {
    // Two records supply the ids: "serverId" comes from the server and "id" from the repository,
    // so swapping the arguments would address the wrong entries.
    return Form::create("Git-Zuordnung entfernen", "remove-repository")
        .with_confirmation("„" + json_string(repository, "name") +
                           "“ von diesem Server lösen. Gespeicherte Zugänge bleiben beim Server. Seine "
                           "KI-Freigaben werden widerrufen.")
        .with_params({{"serverId", json_member_or_null(server, "id")}, {"id", json_member_or_null(repository, "id")}});
}

}  // namespace trelvik
