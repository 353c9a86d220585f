/*
 * Checks the form that creates or edits a credential and the one that confirms its deletion.
 * credential_form takes the record's values and a state whose servers fill the select field; the
 * tests read single fields through field() and let payload() merge the fields back into the
 * record. The secret is the exception to that round trip: it starts empty even when the record has
 * one.
 */
#include "model/credential_form.hpp"
#include "tests/model/form_fields.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using testing::field;

using json = trelvik::Json;

const json kServers = {{"servers", json::array({{{"id", "s1"}, {"name", "web"}}, {{"id", "s2"}, {"name", "db"}}})}};

// Collects the labels in form order, so one comparison covers both which fields exist and how they
// are arranged.
std::vector<std::string> labels(const Form& form) {
    std::vector<std::string> out;
    for (const FormField& field : form.fields) out.push_back(field.label);
    return out;
}

TEST(CredentialForm, NewCredentialFromAServerTab) {
    // A record without an id, preset with a server and a kind as a starting point. There is no
    // stored secret to keep, so the secret field has no hint.
    const Form form = credential_form({{"serverId", "s2"}, {"kind", "password"}}, kServers);
    EXPECT_EQ(form.title, "Zugang speichern");
    EXPECT_EQ(form.action, "save-credential");
    EXPECT_EQ(form.submit_label(), "Speichern");
    EXPECT_EQ(labels(form), (std::vector<std::string>{"Bezeichnung", "Art", "Server", "Konto", "Passwort / Token",
                                                      "Git-Repository (optional)", "Dienst-URL ohne Token"}));
    EXPECT_EQ(field(form, "serverId").heading, "Anmeldung");
    EXPECT_EQ(field(form, "serverId").value, "s2");
    // The empty option comes first and is not part of the state; the servers follow in the state's
    // order.
    EXPECT_EQ(field(form, "serverId").options,
              (std::vector<SelectOption>{{"", "Nicht zugeordnet"}, {"s1", "web"}, {"s2", "db"}}));
    EXPECT_EQ(field(form, "kind").options,
              (std::vector<SelectOption>{{"password", "Passwort"}, {"token", "Token"}, {"api-key", "API-Schlüssel"}}));
    EXPECT_EQ(field(form, "secret").kind, FieldKind::Password);
    EXPECT_FALSE(field(form, "secret").hint);
    EXPECT_TRUE(field(form, "url").advanced);
    EXPECT_TRUE(field(form, "repositoryId").advanced);
    // The advanced fields start folded away while neither url nor repositoryId has a value. Either
    // one alone opens them, as the editing test shows, so a stored value is not hidden from the
    // user.
    EXPECT_FALSE(form.advanced_shown);
    // Must be an ASSERT, because the lines below dereference the generator.
    ASSERT_TRUE(form.generator);
    EXPECT_EQ(form.generator->length, 24u);
    EXPECT_FALSE(form.generator->open);
    EXPECT_TRUE(form.generator->lower && form.generator->upper && form.generator->digits && form.generator->symbols);
    EXPECT_FALSE(form.generator->vnc);
}

TEST(CredentialForm, EditingKeepsTheRecordAndAnEmptySecretKeepsTheStoredOne) {
    // The record has a member the form does not know (extra), a secret that must not show up, and
    // no repositoryId.
    const json record = {{"id", "c1"},       {"name", "Registry"}, {"kind", "token"}, {"serverId", "s1"},
                         {"username", "ci"}, {"url", "https://r"}, {"extra", 3},      {"secret", "niemals"}};
    const Form form = credential_form(record, kServers);
    EXPECT_EQ(field(form, "secret").value, "") << "a secret is never prefilled";
    EXPECT_EQ(field(form, "secret").hint, "Leer lassen, um das gespeicherte Geheimnis beizubehalten.");
    EXPECT_TRUE(form.advanced_shown);
    const FormPayload payload = form.payload();
    ASSERT_TRUE(payload.ok()) << payload.error;
    // Members without a field survive with their type, so extra stays the number 3. Fields the
    // record lacked are added as empty text, here repositoryId. The secret is sent empty, and the
    // record's own value does not slip through in the merge.
    EXPECT_EQ((*payload.params)["credential"], (json{{"id", "c1"},
                                                     {"name", "Registry"},
                                                     {"kind", "token"},
                                                     {"serverId", "s1"},
                                                     {"username", "ci"},
                                                     {"url", "https://r"},
                                                     {"extra", 3},
                                                     {"secret", ""},
                                                     {"repositoryId", ""}}));
    // The same order whatever members the record has.
    EXPECT_EQ(labels(credential_form(json::object(), kServers)), labels(form));
    EXPECT_TRUE(credential_form({{"repositoryId", "r1"}}, kServers).advanced_shown);
}

TEST(CredentialForm, DeleteAsksForConfirmation) {
    const Form form = credential_delete_form({{"id", "c1"}, {"name", "Registry"}});
    EXPECT_EQ(form.title, "Zugang löschen");
    EXPECT_EQ(form.action, "delete-credential");
    EXPECT_EQ(form.confirmation, "Zugang „Registry“ aus dem Tresor löschen.");
    EXPECT_EQ(form.params, (json{{"id", "c1"}}));
    // A missing id is sent as null; the member itself is not dropped.
    EXPECT_EQ(credential_delete_form({{"name", "x"}}).params, (json{{"id", nullptr}}));
}

}  // namespace
}  // namespace trelvik
