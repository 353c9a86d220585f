// What the settings forms send, answered by the real backend: every form is built
// from the state the backend handed out, filled in as a user would, and its
// request must do what the form says.
#include <gtest/gtest.h>

#include "model/settings_forms.hpp"
#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

// A key the form does not have changes nothing and reports nothing, so the keys in the tests must
// match the form's own.
void type_into(Form& form, const std::string& key, std::string_view text) {
    for (FormField& field : form.fields)
        if (field.key == key) field.value = text;
}

// Takes the form by value, fills it in and returns the arguments for the request. A form that
// refuses its input fails the test here, and the empty object returned lets the test run on. tick
// sets the form's confirmation.
json payload_of(Form form, const std::vector<std::pair<std::string, std::string>>& typed, bool tick = false) {
    for (const auto& [key, text] : typed) type_into(form, key, text);
    form.confirmed = tick;
    FormPayload payload = form.payload();
    EXPECT_TRUE(payload.ok()) << form.title << ": " << payload.error;
    return payload.ok() ? *payload.params : json::object();
}

TEST(SettingsRequests, LockTimeAndBackupPlanReachTheStore) {
    // Declared before the backend, so the folders are destroyed after it and outlive the object
    // that uses them.
    TempDir data, backups;
    BackendProcess backend({data.path()});
    create_store(backend, kPass);

    // The cases run in order on one store and build on each other: the third leaves the passphrase
    // out and relies on the one the second stored. typed holds just the fields a user changes; the
    // others keep what the form took from the settings.
    const struct {
        const char* name;
        Form (*build)(const json& settings, const json& context);
        std::vector<std::pair<std::string, std::string>> typed;
        json expected;  // members of the settings afterwards
    } cases[] = {
        {"lock time", lock_time_form, {{"idleMinutes", "5"}}, {{"idleMinutes", 5}}},
        {"plan switched on",
         backup_plan_form,
         {{"backupDirectory", backups.path().string()},
          {"backupPassphrase", "plan-passphrase"},
          {"backupHours", "6"},
          {"backupRetention", "3"}},
         {{"backupDirectory", backups.path().string()}, {"backupHours", 6}, {"backupRetention", 3}}},
        // The passphrase left empty keeps the stored one: the plan stays valid.
        {"plan changed, passphrase kept",
         backup_plan_form,
         {{"backupHours", "12"}},
         {{"backupDirectory", backups.path().string()}, {"backupHours", 12}}},
        {"plan switched off", backup_plan_form, {{"backupDirectory", ""}}, {{"backupDirectory", ""}}},
    };
    for (const auto& c : cases) {
        // A fresh snapshot for each case, so that the form starts from the settings and context
        // the previous save left behind.
        const json state = backend.result("snapshot");
        backend.result("save-settings", payload_of(c.build(state["settings"], state["context"]), c.typed));
        const json settings = backend.result("snapshot")["settings"];
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(settings[key], value) << c.name << " " << key;
        // The settings handed out must not carry the passphrase, even after a case has stored one.
        EXPECT_FALSE(settings.contains("backupPassphrase")) << c.name;
    }
}

TEST(SettingsRequests, RefusalsComeBackAsTheBackendsText) {
    TempDir data;
    BackendProcess backend({data.path()});
    create_store(backend, kPass);
    const json state = backend.result("snapshot");
    // payload_of expects the form to accept "0"; it is the backend that enforces the range of 1 to
    // 60, and its message is what is checked.
    EXPECT_NE(backend
                  .error("save-settings",
                         payload_of(lock_time_form(state["settings"], state["context"]), {{"idleMinutes", "0"}}))
                  .find("1 bis 60"),
              std::string::npos);
    // A folder without a passphrase would make a plan that can never run.
    EXPECT_NE(backend
                  .error("save-settings", payload_of(backup_plan_form(state["settings"], state["context"]),
                                                     {{"backupDirectory", "/srv/sicherung"}}))
                  .find("Passphrase"),
              std::string::npos);
    // Nothing was saved before, so 15 is the value of a new store, and it shows that the refused 0
    // was not written.
    EXPECT_EQ(backend.result("snapshot")["settings"]["idleMinutes"], 15);
}

TEST(SettingsRequests, PreviousStateThenPassphraseChangeAndInventory) {
    TempDir data, out;
    BackendProcess backend({data.path()});
    create_store(backend, kPass);
    backend.result("save-server",
                   stamped(backend, {{"server", {{"name", "alpha"}, {"port", 22}, {"protocol", "SSH"}}}}));

    // The state before the server was added.
    const json preview = backend.result("preview-previous", payload_of(previous_state_form(), {{"password", kPass}}));
    EXPECT_TRUE(preview["id"].is_string());
    EXPECT_TRUE(preview["servers"].empty());

    const std::string next = "ein ganz neuer satz";
    backend.result("change-password", payload_of(change_password_form(), {{"current", kPass}, {"password", next}}));
    // The store has to be locked before the passphrases can be tried: the old one must fail, then
    // the new one must open it.
    backend.result("lock");
    EXPECT_FALSE(backend.error("unlock", {{"create", false}, {"password", kPass}}).empty());
    backend.result("unlock", {{"create", false}, {"password", next}});

    const auto path = out.path() / "Trelvik-Inventar.json";
    // Without the tick the form still yields a payload, and it is the backend that refuses. The
    // missing file shows that the refusal left nothing behind.
    EXPECT_FALSE(backend.error("export-inventory", payload_of(inventory_export_form(path.string()), {})).empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    backend.result("export-inventory", payload_of(inventory_export_form(path.string()), {}, true));
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace trelvik::testing
