/*
 * Checks what the forms for notes, reminders, repositories and removals send, and how a server
 * template becomes the values of a new server. Each form is built from a record or from default
 * values plus a server id, then fields are overwritten through field() as if typed, and params_of
 * reads the resulting request. Typed values replace members of the same name and the remaining
 * members of the record are carried along, so an edit does not lose data the form does not show.
 */
#include "model/documentation_forms.hpp"
#include "model/reminder_forms.hpp"
#include "model/server_templates.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "form_fields.hpp"

namespace trelvik {
namespace {

using testing::params_of;

using json = trelvik::Json;

using testing::field;

// Each form's request params after the user typed into it.
TEST(RecordFormParams, WhatEachFormSends) {
    const json note = {
        {"id", "n1"},        {"title", "Alt"},
        {"text", "alt"},     {"date", "2024-05-01"},
        {"archived", false}, {"attachments", json::array({{{"id", "a1"}, {"name", "x.pdf"}, {"size", 3}}})}};
    const json reminder = {{"id", "r1"},     {"title", "Patch"}, {"kind", "access"}, {"due", "2025-01-01"},
                           {"owner", "Ops"}, {"repeatDays", 7},  {"done", true},     {"extra", 1}};
    const json state = {{"keys", json::array({{{"id", "k1"}, {"name", "deploy"}}})}};
    const json repository = {
        {"id", "g1"}, {"name", "infra"}, {"remote", "git@x:infra.git"}, {"keyId", "k1"}, {"other", "kept"}};
    // The form is held by value, because the loop at the end writes the typed texts into it before
    // reading its params.
    struct Case {
        const char* name;
        Form form;
        std::vector<std::pair<std::string, std::string>> typed;
        json expected;
    };
    std::vector<Case> cases;
    // Only title and text are typed. The date, the archived flag and the nested attachments must
    // return exactly as they were, since the whole note is sent and not just the changes.
    cases.push_back({"edited note keeps every member",
                     note_form(note, "s1"),
                     {{"title", "Neu"}, {"text", "neu"}},
                     {{"serverId", "s1"},
                      {"note",
                       {{"id", "n1"},
                        {"title", "Neu"},
                        {"text", "neu"},
                        {"date", "2024-05-01"},
                        {"archived", false},
                        {"attachments", note["attachments"]}}}}});
    // A null record means a new note. No id, date or attachments are invented for it, so the
    // request has just the two typed members.
    cases.push_back({"new note sends title and text only",
                     note_form(nullptr, "s1"),
                     {{"title", "T"}, {"text", "Z"}},
                     {{"serverId", "s1"}, {"note", {{"title", "T"}, {"text", "Z"}}}}});
    // The typed text "14" has to arrive as the number 14. The done flag and the unknown extra are
    // carried over from the record.
    cases.push_back({"edited reminder keeps id and done",
                     reminder_form(reminder, "s2"),
                     {{"repeatDays", "14"}},
                     {{"serverId", "s2"},
                      {"reminder",
                       {{"id", "r1"},
                        {"title", "Patch"},
                        {"kind", "access"},
                        {"due", "2025-01-01"},
                        {"owner", "Ops"},
                        {"repeatDays", 14},
                        {"done", true},
                        {"extra", 1}}}}});
    // The defaults supply kind, owner and a repeat of 0. The due date goes out exactly as typed,
    // even when it is no calendar date.
    cases.push_back(
        {"new reminder has no id",
         reminder_form(new_reminder_values(), "s2"),
         {{"title", "Neu"}, {"due", "2025-13-99"}},
         {{"serverId", "s2"},
          {"reminder",
           {{"title", "Neu"}, {"kind", "maintenance"}, {"due", "2025-13-99"}, {"owner", ""}, {"repeatDays", 0}}}}});
    // Branch "main" and account "git" come from the default values, not from the form itself; the
    // next case shows the difference.
    cases.push_back({"new repository",
                     repository_form(new_repository_values(), state, "s3"),
                     {{"name", "app"}, {"keyId", "k1"}},
                     {{"serverId", "s3"},
                      {"repository",
                       {{"name", "app"},
                        {"remote", ""},
                        {"path", ""},
                        {"branch", "main"},
                        {"account", "git"},
                        {"keyId", "k1"},
                        {"notes", ""}}}}});
    // The record has no path, branch, account or notes, and these are sent as empty text and not
    // as the defaults of a new repository. Clearing the key also sends an empty keyId, so the
    // member stays in the request.
    cases.push_back({"edited repository keeps id and other members",
                     repository_form(repository, state, "s3"),
                     {{"keyId", ""}},
                     {{"serverId", "s3"},
                      {"repository",
                       {{"id", "g1"},
                        {"name", "infra"},
                        {"remote", "git@x:infra.git"},
                        {"path", ""},
                        {"branch", ""},
                        {"account", ""},
                        {"keyId", ""},
                        {"notes", ""},
                        {"other", "kept"}}}}});
    for (Case& c : cases) {
        // field() gives access to the field inside the form, which is why the loop takes its cases
        // by non-const reference.
        for (const auto& [key, value] : c.typed) field(c.form, key).value = value;
        EXPECT_EQ(params_of(c.form), c.expected) << c.name;
    }
}

TEST(RecordFormParams, ConfirmationFormsCarryIdsAsStoredAndNeedTheTick) {
    struct Case {
        const char* name;
        Form form;
        std::string confirmation;
        json expected;
    };
    std::vector<Case> cases;
    // The numeric id 42 must not turn into text on its way through the form. The same is checked
    // with 9 for the reminder below.
    cases.push_back({"attachment",
                     attachment_removal_form({{"id", 42}, {"name", "bericht.pdf"}}),
                     "„bericht.pdf“ aus dem Arbeitsbereich entfernen.",
                     {{"id", 42}, {"confirmed", true}}});
    cases.push_back({"repository",
                     repository_removal_form({{"id", "s1"}}, {{"id", "g1"}, {"name", "infra"}}),
                     "„infra“ von diesem Server lösen. Gespeicherte Zugänge bleiben beim Server. Seine KI-Freigaben "
                     "werden widerrufen.",
                     {{"serverId", "s1"}, {"id", "g1"}, {"confirmed", true}}});
    // reminder_params combines the server's id and the reminder's id into one object. An empty
    // title leaves empty quotes in the question and does not prevent the form.
    cases.push_back({"reminder without title",
                     reminder_delete_form(reminder_params({{"id", "s1"}}, {{"id", 9}}), ""),
                     "Termin „“ löschen.",
                     {{"serverId", "s1"}, {"id", 9}, {"confirmed", true}}});
    for (Case& c : cases) {
        EXPECT_EQ(c.form.confirmation, c.confirmation) << c.name;
        EXPECT_TRUE(c.form.fields.empty()) << c.name;
        // Stands for the user's tick; the expected params have it as confirmed. These forms have
        // no input fields, so the tick is the sole thing a user can change.
        c.form.confirmed = true;
        EXPECT_EQ(params_of(c.form), c.expected) << c.name;
    }
}

TEST(RecordFormParams, ReminderRepeatMustBeAWholeNumber) {
    Form form = reminder_form(new_reminder_values(), "s1");
    // The text begins with a number but is refused as a whole; reading just the 7 would silently
    // accept a typo. On failure ok() is false and the error names the field ahead of the reason.
    field(form, "repeatDays").value = "7 Tage";
    const FormPayload payload = form.payload();
    EXPECT_FALSE(payload.ok());
    EXPECT_EQ(payload.error, "Wiederholung in Tagen, 0 = einmalig: ganze Zahl eingeben.");
}

TEST(RecordFormParams, ChoicesOfTheSelectFields) {
    Form reminder = reminder_form(new_reminder_values(), "s1");
    EXPECT_EQ(field(reminder, "kind").options,
              (std::vector<SelectOption>{
                  {"maintenance", "Wartung"}, {"access", "Zugänge prüfen"}, {"rotation", "Schlüsselrotation"}}));
    EXPECT_EQ(field(reminder, "kind").value, "maintenance");
    Form repository =
        repository_form(new_repository_values(), {{"keys", json::array({{{"id", "k1"}, {"name", "deploy"}}})}}, "s1");
    // The empty option precedes the keys from the state and is the value preselected for a new
    // repository, so a repository can be saved without a key.
    EXPECT_EQ(field(repository, "keyId").options,
              (std::vector<SelectOption>{{"", "Nicht zugeordnet"}, {"k1", "deploy"}}));
    EXPECT_EQ(field(repository, "keyId").value, "");
    EXPECT_EQ(repository.submit_label(), "Speichern");
}

TEST(ServerTemplates, UseClearsIdNameAndHostAndKeepsTheRest) {
    // The id is removed, while name and host stay as empty texts. Keeping the id would tie the new
    // server to the template's own record. value() throws if no values come back, which fails the
    // test.
    const json values =
        template_server_values(
            {{"id", "t1"}, {"name", "Web"}, {"host", "10.0.0.1"}, {"port", 2222}, {"user", "ops"}, {"project", "Shop"}})
            .value();
    EXPECT_EQ(values, json({{"name", ""}, {"host", ""}, {"port", 2222}, {"user", "ops"}, {"project", "Shop"}}));
    // Name and host are added as empty texts even if the template has neither, so the result has
    // both in either case.
    EXPECT_EQ(template_server_values({{"port", 22}}).value(), json({{"name", ""}, {"host", ""}, {"port", 22}}));
    // Anything that is not an object gives no values, which callers must check before use.
    EXPECT_FALSE(template_server_values("kein Objekt").has_value());
    // Deleting needs just the id, kept as the number it is. Without one, or with a template that
    // is not an object at all, the request still has the member, set to null.
    EXPECT_EQ(template_delete_params({{"id", 17}}), json({{"id", 17}}));
    EXPECT_EQ(template_delete_params({{"name", "ohne id"}}), json({{"id", nullptr}}));
    EXPECT_EQ(template_delete_params(json(5)), json({{"id", nullptr}}));
}

}  // namespace
}  // namespace trelvik
