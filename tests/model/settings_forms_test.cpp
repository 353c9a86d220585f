/*
 * Checks the settings dialogs from start values to the params they send. A form is built from the
 * settings and a context, text is typed into its fields, the confirmation is set, and payload()
 * then converts the fields or refuses with an error. The payload reflects the form at the moment
 * of the call, so typing and ticking come first.
 */
#include "model/settings_forms.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// An unknown key changes nothing and raises no error; a misspelt key in a case would show up only
// as unexpected params.
void type_into(Form& form, const std::string& key, std::string_view text) {
    for (FormField& field : form.fields)
        if (field.key == key) field.value = text;
}

// Returns a marker for a missing field, so that an absent field cannot pass for one with an empty
// value.
std::string start_text(const Form& form, const std::string& key) {
    for (const FormField& field : form.fields)
        if (field.key == key) return std::string(field.value.view());
    return "<no field>";
}

// What each settings form sends, from its start values and what was typed.
TEST(SettingsForms, Params) {
    // nextBackupAt and lastBackupPath are in the settings but in none of the expected params: a
    // form sends back its own members, not the whole settings object.
    const json settings = {{"idleMinutes", 15},   {"backupDirectory", "/srv/sicherung"},
                           {"backupHours", 24},   {"backupRetention", 10},
                           {"nextBackupAt", "x"}, {"lastBackupPath", "/a"}};
    const json context = {{"id", "local"}, {"name", "Lokaler Bestand"}};
    // One dialog run: the form as built, the texts typed over its start values, the tick, and the
    // complete params. Numbers typed as text arrive as integers, "6" as 6 and "+3" as 3, while an
    // untouched passphrase is sent as an empty text. A missing context id becomes "" in the backup
    // plan but null in the lock time form, which passes on an id of another type, such as 7,
    // unchanged.
    const struct {
        const char* name;
        Form form;
        std::vector<std::pair<std::string, std::string>> typed;
        bool tick;
        json expected;
    } cases[] = {
        {"plan as it was",
         backup_plan_form(settings, context),
         {},
         false,
         {{"backupContext", "local"},
          {"settings",
           {{"backupDirectory", "/srv/sicherung"},
            {"backupPassphrase", ""},
            {"backupHours", 24},
            {"backupRetention", 10}}}}},
        {"plan changed",
         backup_plan_form(settings, context),
         {{"backupDirectory", ""},
          {"backupPassphrase", "neue sicherungs-passphrase"},
          {"backupHours", "6"},
          {"backupRetention", "+3"}},
         false,
         {{"backupContext", "local"},
          {"settings",
           {{"backupDirectory", ""},
            {"backupPassphrase", "neue sicherungs-passphrase"},
            {"backupHours", 6},
            {"backupRetention", 3}}}}},
        {"plan without a context id",
         backup_plan_form(settings, {{"name", "x"}}),
         {},
         false,
         {{"backupContext", ""},
          {"settings",
           {{"backupDirectory", "/srv/sicherung"},
            {"backupPassphrase", ""},
            {"backupHours", 24},
            {"backupRetention", 10}}}}},
        {"lock time",
         lock_time_form(settings, context),
         {{"idleMinutes", "5"}},
         false,
         {{"backupContext", "local"}, {"settings", {{"idleMinutes", 5}}}}},
        {"lock time without a context id sends null",
         lock_time_form(settings, json::object()),
         {},
         false,
         {{"backupContext", nullptr}, {"settings", {{"idleMinutes", 15}}}}},
        {"lock time keeps a context id of another type",
         lock_time_form(settings, {{"id", 7}}),
         {},
         false,
         {{"backupContext", 7}, {"settings", {{"idleMinutes", 15}}}}},
        {"passphrase",
         change_password_form(),
         {{"current", "alte passphrase"}, {"password", "neue passphrase!"}},
         false,
         {{"current", "alte passphrase"}, {"password", "neue passphrase!"}}},
        {"previous state",
         previous_state_form(),
         {{"password", "vorige passphrase"}},
         false,
         {{"password", "vorige passphrase"}}},
        {"inventory export",
         inventory_export_form("/home/a/Trelvik-Inventar.json"),
         {},
         true,
         {{"path", "/home/a/Trelvik-Inventar.json"}, {"confirmed", true}}},
    };
    for (const auto& c : cases) {
        // The cases are const, so each run types into its own copy of the form.
        Form form = c.form;
        for (const auto& [key, text] : c.typed) type_into(form, key, text);
        // Set for every form, but a "confirmed" member appears in the expected params only for the
        // export, the one case here that asks for a tick.
        form.confirmed = c.tick;
        const FormPayload payload = form.payload();
        // Stops the test on a refused payload, since the next line dereferences params.
        ASSERT_TRUE(payload.ok()) << c.name << ": " << payload.error;
        // Whole objects are compared, so an additional member fails the case just as a missing one
        // does.
        EXPECT_EQ(*payload.params, c.expected) << c.name;
    }
}

TEST(SettingsForms, TitlesActionsAndSubmitLabels) {
    // Empty settings and contexts are enough here, because titles, actions and submit labels do
    // not depend on them.
    const struct {
        Form form;
        const char* title;
        const char* action;
        const char* submit;
    } cases[] = {
        {backup_plan_form(json::object(), json::object()), "Automatische Sicherungen", "save-settings", "Speichern"},
        {lock_time_form(json::object(), json::object()), "Sperrzeit ändern", "save-settings", "Speichern"},
        {change_password_form(), "Master-Passphrase ändern", "change-password", "Bestätigen"},
        {previous_state_form(), "Vorherigen Stand öffnen", "preview-previous", "Inhalt prüfen"},
        {inventory_export_form("/x"), "Inventar exportieren", "export-inventory", "Exportieren"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.form.title, c.title);
        EXPECT_EQ(c.form.action, c.action);
        EXPECT_EQ(c.form.submit_label(), c.submit) << c.title;
    }
    // Has to be a fatal check: the next line reads fields[1], which would be out of range in a
    // shorter list.
    ASSERT_EQ(change_password_form().fields.size(), 2u);
    EXPECT_EQ(change_password_form().fields[1].kind, FieldKind::Password);
    EXPECT_EQ(previous_state_form().fields[0].label, "Master-Passphrase dieses Stands");
}

TEST(SettingsForms, MissingOrOddSettingsStartAsTheirText) {
    // Values the field would not normally hold are shown as they are, 7.5 as "7.5" and -1 as "-1",
    // instead of being replaced by a default.
    const Form odd_lock = lock_time_form({{"idleMinutes", 7.5}}, json::object());
    EXPECT_EQ(start_text(odd_lock, "idleMinutes"), "7.5");
    EXPECT_EQ(start_text(lock_time_form({{"idleMinutes", -1}}, json::object()), "idleMinutes"), "-1");

    // A plan without values starts empty; sending it unchanged is refused in the
    // form, so no half plan reaches the backend.
    Form empty_plan = backup_plan_form(json::object(), json::object());
    EXPECT_EQ(start_text(empty_plan, "backupDirectory"), "");
    EXPECT_EQ(start_text(empty_plan, "backupHours"), "");
    // The refusal names the hours and not the directory, which comes before it: an empty directory
    // may be sent, as the changed plan above does, but an empty number may not.
    const FormPayload refused = empty_plan.payload();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, "Sicherungsintervall in Stunden: ganze Zahl eingeben.");
}

TEST(SettingsForms, InventoryExportWaitsForTheTick) {
    Form form = inventory_export_form("/x.json");
    // Fatal, because the text is read through the optional on the next line.
    ASSERT_TRUE(form.confirmation);
    EXPECT_EQ(*form.confirmation,
              "Serveradressen, Benutzernamen und Fingerprints unverschlüsselt exportieren. Das Inventar enthält "
              "keine Passwörter oder privaten Schlüssel.");
    // Without the tick payload() still yields params, with confirmed as false, so whoever uses
    // them has to look at that member.
    EXPECT_EQ((*form.payload().params)["confirmed"], false);
}

}  // namespace
}  // namespace trelvik
