/*
 * Builds the form for adding or editing a server and checks its start values, its field order and
 * the params it sends. The record passed in decides the mode: with an id it is an edit, while
 * null, an array or a record without an id gives the add title. Typed input is imitated by writing
 * to a field's value, and payload() reads the fields when called, so it has to follow the edits.
 */
#include "model/server_form.hpp"
#include "tests/model/form_fields.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using testing::field;

using json = trelvik::Json;

TEST(ServerForm, ANewServerStartsFromTheDefaults) {
    const Form form = server_form(nullptr, json::object());
    EXPECT_EQ(form.title, "Server hinzufügen");
    EXPECT_EQ(form.action, "save-server");
    EXPECT_EQ(form.wrap_key, "server");
    EXPECT_FALSE(form.advanced_shown);
    EXPECT_EQ(field(form, "port").value, "22");
    EXPECT_EQ(field(form, "protocol").value, "SSH");
    EXPECT_EQ(field(form, "project").value, "Meine Server");
    EXPECT_EQ(field(form, "environment").value, "Unbekannt");
    EXPECT_EQ(field(form, "services").value, "");

    std::vector<std::string> keys;
    for (const FormField& f : form.fields) {
        keys.push_back(f.key);
        // Just name and host count as basic fields. The others carry the advanced flag, which
        // matters here because advanced_shown starts out false for a new server.
        EXPECT_EQ(f.advanced, f.key != "name" && f.key != "host") << f.key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "host", "protocol", "port", "user", "keyId", "project",
                                              "environment", "os", "role", "purpose", "owner", "network", "services"}));
    EXPECT_EQ(field(form, "project").heading, "Inventar");
    EXPECT_EQ(field(form, "protocol").options,
              (std::vector<SelectOption>{{"SSH", "SSH"}, {"HTTPS", "HTTPS"}, {"RDP", "RDP"}}));
}

TEST(ServerForm, EditingShowsEverythingAndKeepsTheRecordsOtherMembers) {
    const json record = {
        {"id", "s1"},       {"name", "web"}, {"host", "10.0.0.5"}, {"port", 2222}, {"services", {"nginx", "postgres"}},
        {"favorite", true}, {"keyId", "k1"}};
    // The keys in the second argument supply the choices for keyId, placed after a first choice
    // with an empty value.
    Form form = server_form(record, {{"keys", json::array({{{"id", "k1"}, {"name", "deploy"}}})}});
    EXPECT_EQ(form.title, "Server bearbeiten");
    EXPECT_TRUE(form.advanced_shown);
    EXPECT_EQ(field(form, "services").value, "nginx, postgres");
    EXPECT_EQ(field(form, "keyId").options, (std::vector<SelectOption>{{"", "Nicht zugeordnet"}, {"k1", "deploy"}}));

    // id and favorite have no field, yet they come back because the payload builds on the record.
    // Edited members make a round trip through text: 2222 returns as a number and "nginx,
    // postgres" as a list.
    const FormPayload payload = form.payload();
    ASSERT_TRUE(payload.ok()) << payload.error;
    const json& server = (*payload.params)["server"];
    EXPECT_EQ(server["id"], "s1");
    EXPECT_EQ(server["favorite"], true);
    EXPECT_EQ(server["port"], 2222);
    EXPECT_EQ(server["services"], json({"nginx", "postgres"}));
}

TEST(ServerForm, ATemplateWithoutPortMustGetOne) {
    Form form = server_form({{"name", "Vorlage"}, {"protocol", "SSH"}}, json::object());
    EXPECT_EQ(form.title, "Server hinzufügen");
    // The default 22 belongs to a form without a record. A template's missing port stays empty, so
    // payload() refuses until a whole number is typed.
    EXPECT_EQ(field(form, "port").value, "");
    const FormPayload refused = form.payload();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, "Port: ganze Zahl eingeben.");
    for (FormField& f : form.fields)
        if (f.key == "port") f.value = "2200";
    const FormPayload accepted = form.payload();
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ((*accepted.params)["server"]["port"], 2200);
}

TEST(ServerForm, ANonObjectRecordGivesAnEmptyServer) {
    const Form form = server_form(json::array({1, 2}), json::object());
    EXPECT_EQ(form.title, "Server hinzufügen");
    // An array cannot hold named members, so values becomes an empty object and nothing of the
    // array is carried along.
    EXPECT_EQ(form.values, json::object());
}

}  // namespace
}  // namespace trelvik
