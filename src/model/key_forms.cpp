/*
 * Builds the forms for SSH keys and keeps the assignment form in step with the user's choices. The
 * generate and import forms finish in add_key_server_fields, which fixes their target when they
 * are created. key_assign_form instead leaves server and repository as fields, and
 * assign_key_form_summary copies their values into the params on each run. Both ways take the
 * current key and the summary text from key_target_summary, so expectedKeyId belongs to the same
 * target as the text the user confirms.
 */
#include "model/key_forms.hpp"

#include <filesystem>

#include "model/json_helpers.hpp"
#include "model/key_rows.hpp"

namespace trelvik {

namespace {

// Shown when the chosen server is missing or archived, or when the chosen repository does not
// belong to it.
constexpr std::string_view kNoTarget = "Wähle einen aktiven Server und gegebenenfalls ein Git-Repository.";

// Matches string ids only: a numeric 5 does not equal "5", and a record without an id does not
// match even the empty id.
bool id_equals(const trelvik::Json& record, std::string_view id) {
    const trelvik::Json& value = json_member_or_null(record, "id");
    return value.is_string() && value.get_ref<const std::string&>() == id;
}

// The key id as the record holds it: whatever its JSON type, null when missing.
trelvik::Json key_id_value(const trelvik::Json& key) { return json_member_or_null(key, "id"); }

// A form without the field reads like one where nothing is chosen.
std::string field_value(const Form& form, std::string_view key) {
    const FormField* field = find_field(form.fields, key);
    return field ? field->value.str() : std::string();
}

}  // namespace

std::string key_display_name(const trelvik::Json& state, std::string_view key_id) {
    const trelvik::Json& keys = json_member_or_null(state, "keys");
    if (keys.is_array()) {
        for (const trelvik::Json& key : keys) {
            if (!key.is_object() || !id_equals(key, key_id)) continue;
            const std::string_view name = json_str_or_empty(key, "name");
            if (!name.empty()) return std::string(name);
            // The first key with this id decides. If it has no name the id itself is returned, and
            // a later duplicate is not consulted.
            break;
        }
    }
    return key_id.empty() ? std::string("Keiner") : std::string(key_id);
}

std::pair<std::string, std::string> key_target_summary(const trelvik::Json& state, const trelvik::Json& server,
                                                       const trelvik::Json* repository) {
    // A repository replaces the server as the holder of the key; there is no fallback to the
    // server's key when the repository has none. A missing keyId becomes the empty text, which the
    // summary shows as "Keiner".
    std::string expected = json_string(repository ? *repository : server, "keyId");
    std::string text = "Server: " + json_string(server, "name");
    if (repository) text += "\nGit-Repository: " + json_string(*repository, "name");
    text += "\nBisheriger SSH-Schlüssel: " + key_display_name(state, expected);
    return {std::move(expected), std::move(text)};
}

std::vector<SelectOption> active_server_options(const trelvik::Json& servers) {
    std::vector<SelectOption> options;
    if (!servers.is_array()) return options;
    for (const trelvik::Json& server : servers) {
        if (json_flag(server, "archived")) continue;
        options.push_back({json_string(server, "id"), json_string(server, "name")});
    }
    return options;
}

// Writes serverId in both cases. Without a scope it is empty, and neither expectedKeyId nor a
// confirmation is added, since no existing assignment is replaced.
Form add_key_server_fields(Form form, const trelvik::Json* scope, const trelvik::Json& state) {
    form.params["serverId"] = scope ? json_string(*scope, "id") : std::string();
    if (scope) {
        // The null repository makes this the summary of the server's own SSH access.
        auto [expected, summary] = key_target_summary(state, *scope, nullptr);
        form.params["expectedKeyId"] = std::move(expected);
        form.message = std::move(summary);
        form.with_confirmation(
            "Diesen Schlüssel für den SSH-Zugang des Servers verwenden. Bestehende KI-Freigaben für den Server "
            "werden widerrufen.");
    } else {
        form.message = "Ziel: Schlüsseltresor des aktuellen Arbeitsbereichs";
    }
    return form;
}

Form key_generate_form(const trelvik::Json* scope, const trelvik::Json& state) {
    Form form = Form::create("SSH-Schlüssel erzeugen", "generate-key");
    form.field("name", "Name", "", FieldKind::Text);
    return add_key_server_fields(std::move(form), scope, state);
}

Form key_import_form(std::string_view path, const trelvik::Json* scope, const trelvik::Json& state) {
    Form form = Form::create("SSH-Schlüssel importieren", "import-key");
    // "/home/a/id_ed25519" suggests "id_ed25519"; the full path travels separately in the params.
    form.field_string("name", "Name", std::filesystem::path(path).filename().string(), FieldKind::Text);
    form.field("password", "Schlüssel-Passphrase, falls verschlüsselt", "", FieldKind::Password);
    form.with_params({{"path", std::string(path)}});
    return add_key_server_fields(std::move(form), scope, state);
}

Form key_assign_form(const trelvik::Json& key, const trelvik::Json* scope, const trelvik::Json& state) {
    // The placeholder's empty id matches no server with a real id, so leaving it selected makes
    // assign_key_form_summary report that there is no target.
    std::vector<SelectOption> servers{{"", "Bitte wählen"}};
    for (SelectOption& option : active_server_options(json_member_or_null(state, "servers")))
        servers.push_back(std::move(option));
    // An archived scope server is not among the options, so the form then starts on the
    // placeholder.
    const std::string start = scope && !json_flag(*scope, "archived") ? json_string(*scope, "id") : std::string();
    Form form = Form::create("SSH-Schlüssel zuordnen", "assign-key");
    form.field("serverId", "Server", start, FieldKind::Select, std::move(servers));
    // Created without options, and assign_key_form_summary does not add any. An empty value stands
    // for the server's SSH access.
    form.field("repositoryId", "Zugang", "", FieldKind::Select);
    form.with_confirmation("Diese Zuordnung übernehmen. Bestehende KI-Freigaben für den Server werden widerrufen.");
    // Only the key is set here; serverId, repositoryId and expectedKeyId first appear when
    // assign_key_form_summary runs.
    form.with_params({{"keyId", key_id_value(key)}});
    return form;
}

// Works out target, message and expected key afresh from the fields and the state, compares them
// with what the form holds from the previous run, and only then stores them. Storing first would
// make every comparison succeed, and the confirmation would survive a change of target.
void assign_key_form_summary(Form& form, const trelvik::Json& state) {
    const std::string server_id = field_value(form, "serverId");
    const std::string repository_id = field_value(form, "repositoryId");

    const trelvik::Json* server = nullptr;
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (servers.is_array()) {
        for (const trelvik::Json& candidate : servers) {
            // Checking the archive flag on each run means that a server archived while the form is
            // open stops being a valid target.
            if (candidate.is_object() && id_equals(candidate, server_id) && !json_flag(candidate, "archived")) {
                server = &candidate;
                break;
            }
        }
    }
    bool valid = server != nullptr;
    const trelvik::Json* repository = nullptr;
    // An empty repository id means the server itself and leaves the target valid. A non-empty id
    // must be found in this server's list: one left over from a previously chosen server makes the
    // target invalid instead of falling back to SSH access.
    if (server && !repository_id.empty()) {
        const trelvik::Json& repositories = json_member_or_null(*server, "repositories");
        if (repositories.is_array()) {
            for (const trelvik::Json& candidate : repositories) {
                if (candidate.is_object() && id_equals(candidate, repository_id)) {
                    repository = &candidate;
                    break;
                }
            }
        }
        valid = repository != nullptr;
    }

    std::string message;
    // Null differs from the empty text that a valid target without a key yields, so json_equal
    // tells the two apart.
    trelvik::Json expected;  // null without a valid target
    if (valid) {
        auto [key, summary] = key_target_summary(state, *server, repository);
        message = summary +
                  "\nAusgewählter SSH-Schlüssel: " + key_display_name(state, json_str_or_empty(form.params, "keyId"));
        expected = std::move(key);
    } else {
        message = std::string(kNoTarget);
    }

    const trelvik::Json& params = form.params;
    // On the first run serverId is still missing and reads as null, which is unequal even to an
    // empty text, so the form starts unconfirmed. Comparing the message as well catches changes
    // that leave the ids alone, such as a renamed server or key.
    const bool unchanged = json_equal(json_member_or_null(params, "serverId"), trelvik::Json(server_id)) &&
                           json_equal(json_member_or_null(params, "repositoryId"), trelvik::Json(repository_id)) &&
                           json_equal(json_member_or_null(params, "expectedKeyId"), expected) && form.message &&
                           *form.message == message;
    if (!unchanged) form.confirmed = false;
    form.params["serverId"] = server_id;
    form.params["repositoryId"] = repository_id;
    // Moved only now because the comparison above still needed the value.
    form.params["expectedKeyId"] = std::move(expected);
    form.message = std::move(message);
}

Form key_edit_form(const trelvik::Json& key) {
    return Form::create("Schlüssel bearbeiten", "save-key")
        .field("name", "Name", json_str_or_empty(key, "name"), FieldKind::Text)
        .field("purpose", "Zweck", json_str_or_empty(key, "purpose"), FieldKind::Text)
        .with_params({{"id", key_id_value(key)}});
}

// The suggested name grows with each rotation that keeps it: "deploy" becomes "deploy-neu", then
// "deploy-neu-neu".
Form key_rotate_form(const trelvik::Json& key) {
    return Form::create("Schlüssel rotieren", "rotate-key")
        .field_string("name", "Neuer Schlüsselname", json_string(key, "name") + "-neu", FieldKind::Text)
        .with_confirmation(
            "Alle lokalen Zuordnungen auf den neuen Schlüssel ändern. Den öffentlichen Schlüssel muss ich selbst auf "
            "den Zielsystemen hinterlegen.")
        .with_params({{"id", key_id_value(key)}});
}

// Has no input fields; the confirmation and the key id are all it carries.
Form key_delete_form(const trelvik::Json& key) {
    return Form::create("Schlüssel entfernen", "delete-key")
        .with_confirmation(
            "Schlüsselmaterial und lokale Zuordnungen entfernen. Das widerruft keinen Zugang auf dem Zielserver.")
        .with_params({{"id", key_id_value(key)}});
}

// Uses the same "assign-key" action as key_assign_form; the "remove" param is what marks it as a
// release. An empty repository_id refers to the server's SSH access, as in KeyUsage. Unlike the
// assignment form it sets no expectedKeyId.
Form key_release_form(const trelvik::Json& key, std::string_view server_id, std::string_view repository_id,
                      std::string_view link_text) {
    return Form::create("Schlüsselzuordnung lösen", "assign-key")
        .with_confirmation("Zuordnung zu " + std::string(link_text) + " lösen. Der Schlüssel bleibt im Tresor.")
        .with_params({{"keyId", key_id_value(key)},
                      {"serverId", std::string(server_id)},
                      {"repositoryId", std::string(repository_id)},
                      {"remove", true}});
}

// Both results are views of string literals, so they do not depend on the lifetime of the key.
std::string_view key_archive_label(const trelvik::Json& key) {
    return json_flag(key, "archived") ? "Aus Archiv holen" : "Archivieren";
}

std::string key_public_file_name(const trelvik::Json& key) { return json_string(key, "name") + ".pub"; }

}  // namespace trelvik
