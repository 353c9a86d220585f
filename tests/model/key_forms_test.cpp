/*
 * Covers the dialogs that create, import, assign, edit, rotate, delete and release SSH keys. A
 * builder takes a key or server record, in some cases with the whole state, and returns a Form
 * with fields, fixed params, a message and perhaps a confirmation text; payload() then joins
 * params and field values into the request. The assign form needs one more step:
 * assign_key_form_summary must run after its fields change, since it fills in the target, the
 * expected key and the message. The tests share one constant state and copy it before changing it.
 */
#include "model/key_forms.hpp"

#include <string>

#include <gtest/gtest.h>

#include "form_fields.hpp"

namespace trelvik {
namespace {

using json = trelvik::Json;

// The tests pick servers by index, so the order matters. The odd entries are deliberate: "s2"
// occurs twice, archived first and active later, "k2" has an empty name, "r2" has no key, and "s3"
// names "k9", which is not among the keys.
const json kKeyFormState = {
    {"servers", json::array({{{"id", "s1"},
                              {"name", "web"},
                              {"keyId", "k1"},
                              {"repositories", json::array({{{"id", "r1"}, {"name", "deploy"}, {"keyId", "k2"}},
                                                            {{"id", "r2"}, {"name", "site"}}})}},
                             {{"id", "s2"}, {"name", "db"}, {"archived", true}, {"keyId", "k1"}},
                             {{"id", "s3"}, {"name", "mail"}, {"keyId", "k9"}},
                             {{"id", "s2"}, {"name", "db-neu"}}})},
    {"keys",
     json::array({{{"id", "k1"}, {"name", "alt"}}, {{"id", "k2"}, {"name", ""}}, {{"id", "k3"}, {"name", "neu"}}})}};

using testing::field;

TEST(KeyForms, DisplayNameOfAKeyId) {
    EXPECT_EQ(key_display_name(kKeyFormState, "k1"), "alt");
    EXPECT_EQ(key_display_name(kKeyFormState, "k2"), "k2");  // a key without a name
    EXPECT_EQ(key_display_name(kKeyFormState, "k9"), "k9");  // no such key
    // An empty id means no key and needs no lookup, so it gives the same word with an empty state.
    EXPECT_EQ(key_display_name(kKeyFormState, ""), "Keiner");
    EXPECT_EQ(key_display_name(json::object(), ""), "Keiner");
}

TEST(KeyForms, NewKeyTargetsTheScopeServersSshAccessOrTheVault) {
    const json& web = kKeyFormState["servers"][0];
    const Form scoped = key_generate_form(&web, kKeyFormState);
    EXPECT_EQ(scoped.action, "generate-key");
    // expectedKeyId records the key the server had when the form was built, here "k1", while the
    // message shows that key's name, "alt".
    EXPECT_EQ(scoped.params, (json{{"serverId", "s1"}, {"expectedKeyId", "k1"}}));
    EXPECT_EQ(scoped.message, "Server: web\nBisheriger SSH-Schlüssel: alt");
    EXPECT_EQ(scoped.confirmation,
              "Diesen Schlüssel für den SSH-Zugang des Servers verwenden. Bestehende "
              "KI-Freigaben für den Server werden widerrufen.");

    const json bare = {{"id", "s5"}, {"name", "neu"}};
    const Form no_key = key_generate_form(&bare, kKeyFormState);
    // A server without a key sends an empty text for expectedKeyId; the member is not left out.
    EXPECT_EQ(no_key.params["expectedKeyId"], "");
    EXPECT_EQ(no_key.message, "Server: neu\nBisheriger SSH-Schlüssel: Keiner");

    const Form vault = key_generate_form(nullptr, kKeyFormState);
    // Without a server there is no previous key to expect, so expectedKeyId is absent and serverId
    // is empty.
    EXPECT_EQ(vault.params, (json{{"serverId", ""}}));
    EXPECT_EQ(vault.message, "Ziel: Schlüsseltresor des aktuellen Arbeitsbereichs");
    EXPECT_FALSE(vault.confirmation);
    // payload() adds the field values to the params. The name field is still empty and is sent as
    // such, and since this form asks for no confirmation, the payload succeeds without a tick and
    // has no "confirmed" member.
    const FormPayload payload = vault.payload();
    ASSERT_TRUE(payload.ok()) << payload.error;
    EXPECT_EQ(*payload.params, (json{{"serverId", ""}, {"name", ""}}));
}

TEST(KeyForms, ImportFormTakesTheFileNameAndAskForThePassphrase) {
    const Form form = key_import_form("/home/ops/.ssh/id_ed25519", nullptr, kKeyFormState);
    EXPECT_EQ(form.title, "SSH-Schlüssel importieren");
    EXPECT_EQ(form.action, "import-key");
    EXPECT_EQ(field(form, "name").value, "id_ed25519");
    EXPECT_EQ(field(form, "password").label, "Schlüssel-Passphrase, falls verschlüsselt");
    EXPECT_EQ(field(form, "password").kind, FieldKind::Password);
    EXPECT_EQ(form.params, (json{{"path", "/home/ops/.ssh/id_ed25519"}, {"serverId", ""}}));
    // The name is what follows the last slash, so a path ending in a slash yields an empty one.
    EXPECT_EQ(field(key_import_form("/home/ops/.ssh/", nullptr, kKeyFormState), "name").value, "");

    const Form scoped = key_import_form("/k", &kKeyFormState["servers"][2], kKeyFormState);
    // "k9" is passed on as the server record holds it, although no such key exists.
    EXPECT_EQ(scoped.params, (json{{"path", "/k"}, {"serverId", "s3"}, {"expectedKeyId", "k9"}}));
    EXPECT_TRUE(scoped.confirmation);
}

TEST(KeyForms, AssignFormOffersActiveServersAndStartsOnTheScope) {
    const json key = {{"id", "k3"}, {"name", "neu"}};
    const Form form = key_assign_form(key, &kKeyFormState["servers"][0], kKeyFormState);
    EXPECT_EQ(form.title, "SSH-Schlüssel zuordnen");
    EXPECT_EQ(form.submit_label(), "Bestätigen");
    // Options follow the state order behind an empty first choice. The archived "s2" is dropped
    // while the active one stays, which is why it appears last as "db-neu".
    EXPECT_EQ(field(form, "serverId").options,
              (std::vector<SelectOption>{{"", "Bitte wählen"}, {"s1", "web"}, {"s3", "mail"}, {"s2", "db-neu"}}));
    EXPECT_EQ(field(form, "serverId").value, "s1");
    EXPECT_EQ(field(form, "repositoryId").label, "Zugang");
    // Only the key is fixed at this point; the target members are added by
    // assign_key_form_summary.
    EXPECT_EQ(form.params, (json{{"keyId", "k3"}}));
    // An archived server's tab starts with no choice; a key without id sends null.
    EXPECT_EQ(field(key_assign_form(key, &kKeyFormState["servers"][1], kKeyFormState), "serverId").value, "");
    EXPECT_EQ(key_assign_form(json::object(), nullptr, kKeyFormState).params, (json{{"keyId", nullptr}}));
}

// The two fields are set by hand, as a user would choose them, and the summary then derives
// message and params from them and the state.
TEST(KeyForms, AssignSummaryFollowsTheChosenTarget) {
    const std::string no_target = "Wähle einen aktiven Server und gegebenenfalls ein Git-Repository.";
    struct Case {
        const char* name;
        std::string server;
        std::string repository;
        json expected_key;
        std::string message;
    };
    // expectedKeyId tells two cases apart: an empty text is a valid target without a key, null
    // means that the choice leads to no target. Repository "r1" belongs to "s1", so together with
    // "s3" it counts as no target.
    const Case cases[] = {
        {"SSH access", "s1", "", "k1", "Server: web\nBisheriger SSH-Schlüssel: alt\nAusgewählter SSH-Schlüssel: neu"},
        {"repository", "s1", "r1", "k2",
         "Server: web\nGit-Repository: deploy\nBisheriger SSH-Schlüssel: k2\nAusgewählter SSH-Schlüssel: neu"},
        {"repository without key", "s1", "r2", "",
         "Server: web\nGit-Repository: site\nBisheriger SSH-Schlüssel: Keiner\nAusgewählter SSH-Schlüssel: neu"},
        // The archived match is skipped; the active server with the same id counts.
        {"archived match skipped", "s2", "", "",
         "Server: db-neu\nBisheriger SSH-Schlüssel: Keiner\nAusgewählter SSH-Schlüssel: neu"},
        {"nothing chosen", "", "", nullptr, no_target},
        {"unknown server", "s9", "", nullptr, no_target},
        {"repository of another server", "s3", "r1", nullptr, no_target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record passed in has no name. The "neu" in the messages is looked up in the state
        // through the id "k3".
        Form form = key_assign_form({{"id", "k3"}}, nullptr, kKeyFormState);
        field(form, "serverId").value = c.server;
        field(form, "repositoryId").value = c.repository;
        assign_key_form_summary(form, kKeyFormState);
        EXPECT_EQ(form.message, c.message);
        // The chosen ids are copied even when they lead nowhere, such as "s9"; the null
        // expectedKeyId marks that case.
        EXPECT_EQ(form.params, (json{{"keyId", "k3"},
                                     {"serverId", c.server},
                                     {"repositoryId", c.repository},
                                     {"expectedKeyId", c.expected_key}}));
    }
}

// A tick belongs to the text it was given for. The summary may be run again and again, but as soon
// as its outcome differs, the tick is withdrawn and has to be set anew.
TEST(KeyForms, AssignConfirmationHoldsOnlyWhileTheSummaryStaysTheSame) {
    Form form = key_assign_form({{"id", "k3"}}, &kKeyFormState["servers"][0], kKeyFormState);
    assign_key_form_summary(form, kKeyFormState);
    form.confirmed = true;
    assign_key_form_summary(form, kKeyFormState);
    EXPECT_TRUE(form.confirmed) << "an unchanged frame keeps the tick";
    const FormPayload payload = form.payload();
    ASSERT_TRUE(payload.ok()) << payload.error;
    // Chosen fields, derived params and the tick all end up in one object.
    EXPECT_EQ(
        *payload.params,
        (json{
            {"keyId", "k3"}, {"serverId", "s1"}, {"repositoryId", ""}, {"expectedKeyId", "k1"}, {"confirmed", true}}));

    field(form, "repositoryId").value = "r1";
    assign_key_form_summary(form, kKeyFormState);
    EXPECT_FALSE(form.confirmed) << "another repository";

    form.confirmed = true;
    json renamed = kKeyFormState;
    renamed["keys"][0]["name"] = "umbenannt";
    // "r1" moves from "k2" to "k1" in a copy of the state, with the form's fields untouched. The
    // previous key in the message turns from "k2" into "umbenannt" and expectedKeyId from "k2"
    // into "k1", so the tick must go.
    renamed["servers"][0]["repositories"][0]["keyId"] = "k1";
    assign_key_form_summary(form, renamed);
    EXPECT_FALSE(form.confirmed) << "the target's key changed in the state";
    EXPECT_EQ(form.params["expectedKeyId"], "k1");
}

TEST(KeyForms, MenuForms) {
    const json key = {{"id", "k1"}, {"name", "deploy"}, {"purpose", "CI"}};
    const Form edit = key_edit_form(key);
    EXPECT_EQ(edit.title, "Schlüssel bearbeiten");
    EXPECT_EQ(edit.submit_label(), "Speichern");
    EXPECT_EQ(field(edit, "name").value, "deploy");
    EXPECT_EQ(field(edit, "purpose").label, "Zweck");
    EXPECT_EQ(field(edit, "purpose").value, "CI");
    EXPECT_EQ(edit.params, (json{{"id", "k1"}}));

    EXPECT_EQ(field(key_rotate_form(key), "name").value, "deploy-neu");
    // The suffix is added even when the record has no name.
    EXPECT_EQ(field(key_rotate_form({{"id", "k"}}), "name").value, "-neu");
    EXPECT_TRUE(key_rotate_form(key).confirmation);

    // Deleting takes no input, so the form consists of its params alone.
    const Form remove = key_delete_form({{"id", 5}});
    EXPECT_EQ(remove.action, "delete-key");
    EXPECT_TRUE(remove.fields.empty());
    EXPECT_EQ(remove.params, (json{{"id", 5}}));  // the id as the record holds it

    const Form release = key_release_form(key, "s1", "", "web / SSH-Zugang");
    EXPECT_EQ(release.title, "Schlüsselzuordnung lösen");
    EXPECT_EQ(release.action, "assign-key");
    EXPECT_EQ(release.confirmation, "Zuordnung zu web / SSH-Zugang lösen. Der Schlüssel bleibt im Tresor.");
    // Releasing uses the same action as assigning, with "remove" set to tell them apart. The empty
    // repositoryId stands for the server's SSH access.
    EXPECT_EQ(release.params, (json{{"keyId", "k1"}, {"serverId", "s1"}, {"repositoryId", ""}, {"remove", true}}));

    EXPECT_EQ(key_archive_label({{"archived", true}}), "Aus Archiv holen");
    EXPECT_EQ(key_archive_label({{"archived", false}}), "Archivieren");
    // A number 1 does not count as archived; the value has to be true.
    EXPECT_EQ(key_archive_label({{"archived", 1}}), "Archivieren");
    EXPECT_EQ(key_public_file_name(key), "deploy.pub");
}

}  // namespace
}  // namespace trelvik
