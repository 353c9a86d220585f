/*
 * Draws the settings page in headless frames and checks its layout, what its sections show for
 * given settings and status, and which dialogs, forms and requests its controls lead to. A test
 * plants a state with open(), acts through gui, and then reads the access nodes, the app's state
 * or the methods from sent(). File dialogs are answered by chooser. Backend replies are queued
 * with push_ok() or push_error() and reach the page after drain() and another frame(). Preferences
 * go to a folder of the test's own, which is removed afterwards.
 */
#include "settings/settings_page.hpp"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "../app/app_fixture.hpp"

namespace trelvik::testing {
namespace {

using json = trelvik::Json;

// The given settings replace the sample's whole object, so a section sees just the keys a test
// names. The context's name is what titles quote, as in "Komplettsicherung für Lokaler Bestand".
json settings_state(json settings, json context = {{"id", "local"}, {"name", "Lokaler Bestand"}, {"revision", 7}}) {
    json state = sample_state(std::move(context));
    state["settings"] = std::move(settings);
    return state;
}

class SettingsPage : public AppFixture {
protected:
    // Optional so that show() can replace it with one of another size while the app keeps its
    // state.
    std::optional<HeadlessGui> gui;
    // answer serves until it is changed, with nullopt for a cancelled dialog; asked lists the
    // dialogs in the order they came.
    ScriptedFileDialogs chooser;
    std::filesystem::path dir;

    void SetUp() override {
        AppFixture::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folder; within a process each test starts by emptying it.
        dir = std::filesystem::path(TRELVIK_BUILD_DIR) / "tests" / ("settings-page-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        app->data_dir = dir;
        show(ImVec2(1600, 1000));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void show(ImVec2 size) {
        gui.reset();
        gui.emplace(size);
    }
    void open(SettingsSection section, json settings = json::object(), json status = json::object()) {
        unlock(settings_state(std::move(settings)));
        app->status = std::move(status);
        app->views.sidebar_shown = false;
        app->views.layout_done = true;
        app->nav.open_settings(section);
        frame();
    }
    void frame() {
        // ImGui sizes some items by what it measured a frame earlier, so the second frame is the
        // one whose nodes have settled positions.
        gui->frame(*app);
        gui->frame(*app);
    }
    // What was sent since the last call, without the timed "status" of the frames.
    std::vector<std::string> sent() {
        std::vector<std::string> methods;
        for (const std::string& method : take_sent())
            if (method != "status") methods.push_back(method);
        return methods;
    }
    static bool shown(const std::string& label) {
        return HeadlessGui::shown("text", label) || HeadlessGui::shown("button", label) ||
               HeadlessGui::shown("heading", label) || HeadlessGui::shown("link", label);
    }
    static const AccessNode& at(const std::string& role, const std::string& label) {
        // A missing node throws, which gtest reports as a failure with role and label in the text.
        // The reference belongs to the frame just drawn, so tests fetch it again after the next
        // frame().
        const AccessNode* node = HeadlessGui::node(role, label);
        if (!node) throw std::runtime_error("no " + role + " " + label);
        return *node;
    }
};

// --- frame and Darstellung ------------------------------------------------------------

TEST_F(SettingsPage, SectionsStandSideBySideOnAWidePageAndStackWhenNarrow) {
    open(SettingsSection::Appearance);
    ASSERT_TRUE(shown("Einstellungen"));
    const AccessNode& left = at("heading", "Anzeige und Bedienung");
    const AccessNode& right = at("heading", "Tastatur");
    // Side by side means more than 300 to the right at nearly the same height; in the narrow
    // window below, the two checks change axes.
    EXPECT_GT(right.rect.x, left.rect.x + 300);
    EXPECT_LT(std::abs(right.rect.y - left.rect.y), 24.0f);
    // However wide the window, the content ends within 1040 points of its start.
    EXPECT_LE(right.rect.x + right.rect.w - left.rect.x, 1040.0f);

    show(ImVec2(700, 900));
    frame();
    const AccessNode& narrow_left = at("heading", "Anzeige und Bedienung");
    const AccessNode& narrow_right = at("heading", "Tastatur");
    EXPECT_GT(narrow_right.rect.y, narrow_left.rect.y + 100);
    EXPECT_LT(std::abs(narrow_right.rect.x - narrow_left.rect.x), 24.0f);
}

TEST_F(SettingsPage, ShortcutKeysStandBesideTheirFunctionOrBelowIt) {
    open(SettingsSection::Appearance);
    const AccessNode& wide_function = at("text", "Serversuche");
    const AccessNode& wide_keys = at("text", "Strg + K");
    EXPECT_GT(wide_keys.rect.x, wide_function.rect.x);
    EXPECT_LT(std::abs(wide_keys.rect.y - wide_function.rect.y), 4.0f);

    show(ImVec2(360, 900));
    frame();
    const AccessNode& function = at("text", "Serversuche");
    const AccessNode& keys = at("text", "Strg + K");
    EXPECT_GT(keys.rect.y, function.rect.y);
}

TEST_F(SettingsPage, DensityAndMotionApplyAndSaveOnlyWhenChanged) {
    open(SettingsSection::Appearance);
    const auto preferences = dir / "preferences.json";
    gui->click_node(*app, "radio", "Kompakt");
    EXPECT_EQ(app->look.density(), Density::Compact);
    EXPECT_EQ(load_preferences(dir).density, Density::Compact);

    // The selected value again: nothing changes and nothing is written.
    std::filesystem::remove(preferences);
    gui->click_node(*app, "radio", "Kompakt");
    EXPECT_FALSE(std::filesystem::exists(preferences));

    gui->click_node(*app, "checkbox", "Bewegung reduzieren");
    EXPECT_TRUE(app->look.reduce_motion());
    EXPECT_TRUE(load_preferences(dir).reduce_motion);
    // The file was removed above, so Compact can only come from the current look: a save writes
    // the density too, not just the preference that changed.
    EXPECT_EQ(load_preferences(dir).density, Density::Compact);
}

TEST_F(SettingsPage, AFailedSaveShowsTheErrorAndKeepsTheChange) {
    open(SettingsSection::Appearance);
    // A regular file stands where the folder should be, so nothing can be created below it. Unlike
    // missing permissions, this fails for root as well.
    app->data_dir = dir / "a-file";
    // The temporary stream closes at the end of this statement, so the file exists before the
    // click.
    std::ofstream(app->data_dir) << "kein Ordner";
    gui->click_node(*app, "radio", "Kompakt");
    EXPECT_EQ(app->look.density(), Density::Compact);
    EXPECT_EQ(app->error_message.rfind("Anzeigeeinstellungen konnten nicht gespeichert werden: ", 0), 0u)
        << app->error_message;
}

// --- Sicherungen --------------------------------------------------------------------------

TEST_F(SettingsPage, BackupSectionShowsTheLastBackupAndThePlan) {
    // The plan has a folder but an empty nextBackupAt, which the page shows as "Jetzt fällig". The
    // error comes from the status, not from the settings, and is shown behind a fixed prefix.
    open(SettingsSection::Backups,
         {{"lastBackupPath", "/srv/b/erste.qvbackup"},
          {"lastBackupAt", "03.04.2026 12:00"},
          {"backupDirectory", "/srv/auto"},
          {"nextBackupAt", ""}},
         {{"backupError", "Der Sicherungsordner /srv/auto ist nicht erreichbar."}});
    EXPECT_TRUE(shown("Lokaler Bestand"));
    EXPECT_TRUE(shown("Letzte erfolgreiche Sicherung"));
    EXPECT_TRUE(shown("03.04.2026 12:00"));
    EXPECT_TRUE(shown("/srv/b/erste.qvbackup"));
    EXPECT_FALSE(shown("Noch keine erfolgreiche Sicherung für diesen Bestand."));
    EXPECT_TRUE(shown("/srv/auto"));
    EXPECT_TRUE(shown("Jetzt fällig"));
    EXPECT_TRUE(shown("Automatische Sicherung fehlgeschlagen: Der Sicherungsordner /srv/auto ist nicht erreichbar."));

    gui->click(*app, "Erneut versuchen");
    EXPECT_EQ(sent(), std::vector<std::string>{"retry-backup"});
}

TEST_F(SettingsPage, BackupSectionWithoutBackupsOrPlan) {
    // Empty strings count as not set: no last backup, a plan switched off and no error, hence
    // neither a next date nor a retry button.
    open(SettingsSection::Backups, {{"lastBackupPath", ""}, {"backupDirectory", ""}}, {{"backupError", ""}});
    EXPECT_TRUE(shown("Noch keine erfolgreiche Sicherung für diesen Bestand."));
    EXPECT_TRUE(shown("Für diesen Bestand ausgeschaltet."));
    EXPECT_FALSE(shown("Nächster Termin"));
    EXPECT_FALSE(shown("Erneut versuchen"));
}

TEST_F(SettingsPage, BackupButtonsOpenTheirDialogsAndForms) {
    open(SettingsSection::Backups, {{"backupDirectory", "/srv/auto"}, {"backupHours", 12}, {"backupRetention", 4}});

    // This answer serves all three file dialogs of the test, which is why the inventory form
    // further down also carries a .qvbackup path.
    chooser.answer = "/home/a/Bestand.qvbackup";
    gui->click(*app, "Sicherung erstellen");
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_TRUE(chooser.asked[0].save);
    EXPECT_EQ(chooser.asked[0].extensions, std::vector<std::string>{"qvbackup"});
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "Komplettsicherung für Lokaler Bestand");
    EXPECT_EQ(app->dialogs.form->action, "backup");
    EXPECT_EQ(app->dialogs.form->params, (json{{"backupContext", "local"}, {"path", "/home/a/Bestand.qvbackup"}}));
    // The form is closed and the page drawn again before the next click, so that each click meets
    // the page without a dialog.
    app->dialogs.close_form();
    frame();

    gui->click(*app, "Sicherung prüfen / wiederherstellen");
    ASSERT_EQ(chooser.asked.size(), 2u);
    EXPECT_FALSE(chooser.asked[1].save);
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "preview-backup");
    app->dialogs.close_form();
    frame();

    gui->click(*app, "Vorherigen verschlüsselten Stand prüfen");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "preview-previous");
    app->dialogs.close_form();
    frame();

    gui->click(*app, "Wiederherstellungsinventar exportieren");
    ASSERT_EQ(chooser.asked.size(), 3u);
    EXPECT_TRUE(chooser.asked[2].save);
    EXPECT_TRUE(chooser.asked[2].extensions.empty());
    EXPECT_EQ(chooser.asked[2].default_name, "Trelvik-Inventar.json");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "export-inventory");
    EXPECT_EQ(app->dialogs.form->params["path"], "/home/a/Bestand.qvbackup");
    app->dialogs.close_form();
    frame();

    gui->click(*app, "Sicherungsplan bearbeiten");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->title, "Automatische Sicherungen");
    // Index 2 is the hours field, where the number 12 has become the text "12"; a change to the
    // order of the form's fields breaks this check.
    EXPECT_EQ(app->dialogs.form->fields[2].value.view(), "12");
    // The first call in this test, so it covers all the clicks above: opening the forms sends
    // nothing.
    EXPECT_TRUE(sent().empty());
}

TEST_F(SettingsPage, CancelledOrUnreadableFileChoicesOpenNothing) {
    open(SettingsSection::Backups);
    chooser.answer = std::nullopt;
    gui->click(*app, "Sicherung erstellen");
    gui->click(*app, "Wiederherstellungsinventar exportieren");
    EXPECT_EQ(chooser.asked.size(), 2u);
    EXPECT_FALSE(app->dialogs.form.has_value());

    // The byte 0xff cannot occur in UTF-8, while a Linux file name may contain it. JSON text has
    // to be UTF-8, so such a path cannot go into a request and no form may open.
    chooser.answer = std::string("/home/a/\xff.json");
    gui->click(*app, "Wiederherstellungsinventar exportieren");
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->error_message, "Dateiname ist kein gültiges UTF-8; bitte einen anderen Namen wählen.");
    EXPECT_TRUE(sent().empty());
}

// --- Sicherheit ------------------------------------------------------------------------------

TEST_F(SettingsPage, LockSectionShowsTheIdleTimeAndTheLockWatch) {
    open(SettingsSection::Security, {{"idleMinutes", 15}},
         {{"systemLock", {{"supported", true}, {"sessionConnected", true}, {"systemConnected", false}}}});
    EXPECT_TRUE(shown("Die App sperrt nach 15 Minuten ohne Eingabe."));
    EXPECT_TRUE(
        shown("Betriebssystem-Sperrüberwachung ist nicht vollständig verbunden. Die automatische "
              "Inaktivitätssperre bleibt aktiv."));

    gui->click(*app, "Sperrzeit ändern");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->fields[0].value.view(), "15");
    app->dialogs.close_form();
    frame();
    gui->click(*app, "Master-Passphrase ändern");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "change-password");
}

TEST_F(SettingsPage, SecuritySectionLeadsToTheAiGrants) {
    // 7.5 is not a whole number of minutes, so the sentence must not quote it. The status is empty
    // here, and without systemLock the page says the lock watch is not available.
    open(SettingsSection::Security, {{"idleMinutes", 7.5}});
    EXPECT_FALSE(shown("Die App sperrt nach 7.5 Minuten ohne Eingabe."));
    EXPECT_TRUE(
        shown("Auf diesem System ist die Desktop-Sperrüberwachung noch nicht verfügbar. Die App sperrt nach "
              "Inaktivität."));
    gui->click(*app, "Bestandsverwaltung per MCP freigeben");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "grant-catalog");
    app->dialogs.close_form();
    frame();
    gui->click_node(*app, "link", "Alle KI-Freigaben ansehen");
    EXPECT_EQ(app->nav.page(), Page::AllAiGrants);
}

// --- App-Info -----------------------------------------------------------------------------------

TEST_F(SettingsPage, UpdateCheckAndDownload) {
    open(SettingsSection::AppInfo, json::object(),
         {{"workspace", {{"directory", "/home/a/.local/share/TrelvikProNative"}}}});
    EXPECT_TRUE(shown("Native Desktop-Ausgabe · Version 1.1.0"));
    EXPECT_TRUE(shown("/home/a/.local/share/TrelvikProNative"));

    // An old error and an old result are planted so that the checks after the click prove both
    // were cleared.
    app->views.update_error = "alter Fehler";
    app->views.update_check = json{{"available", false}};
    gui->click(*app, "Nach Updates suchen");
    frame();
    EXPECT_EQ(sent(), std::vector<std::string>{"check-update"});
    EXPECT_FALSE(app->views.update_check);
    EXPECT_FALSE(app->views.update_error);
    EXPECT_TRUE(shown("Update wird gesucht …"));
    EXPECT_FALSE(HeadlessGui::node("button", "Nach Updates suchen")->enabled);

    push_ok("check-update",
            {{"available", true}, {"version", "1.2.0"}, {"notes", "Schneller."}, {"fileName", "trelvik-1.2.0.deb"}});
    drain();
    frame();
    EXPECT_TRUE(shown("Version 1.2.0 verfügbar"));
    EXPECT_TRUE(shown("Schneller."));

    chooser.answer = "/home/a/trelvik-1.2.0.deb";
    gui->click(*app, "Update-Paket herunterladen");
    frame();
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].default_name, "trelvik-1.2.0.deb");
    EXPECT_TRUE(chooser.asked[0].extensions.empty());
    const BackendRequest* download = nullptr;
    // sent() gives method names only, and the path is in the arguments, so the log itself is
    // searched. The pointer goes into log->sent and is read before the test triggers anything
    // else.
    for (const BackendRequest& request : log->sent)
        if (request.method == "download-update") download = &request;
    ASSERT_TRUE(download);
    EXPECT_EQ(download->args, (json{{"path", "/home/a/trelvik-1.2.0.deb"}}));
    EXPECT_TRUE(shown("Paket wird geladen und geprüft …"));
    EXPECT_FALSE(HeadlessGui::node("button", "Update-Paket herunterladen")->enabled);
    EXPECT_FALSE(HeadlessGui::node("button", "Nach Updates suchen")->enabled);

    // A failed download is reported on the page itself and not through the app's general
    // error_message.
    push_error("download-update", "Die Prüfsumme des Pakets stimmt nicht.");
    drain();
    frame();
    EXPECT_TRUE(shown("Die Prüfsumme des Pakets stimmt nicht."));
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_TRUE(shown("Version 1.2.0 verfügbar"));  // the result stays
}

TEST_F(SettingsPage, NoUpdateShowsTheBackendsMessage) {
    open(SettingsSection::AppInfo);
    // available is the text "true" here, not a boolean, and does not count as an update: the
    // message is shown and no download is offered.
    app->views.update_check = json{{"available", "true"}, {"message", "Trelvik Pro ist aktuell."}};
    frame();
    EXPECT_TRUE(shown("Trelvik Pro ist aktuell."));
    EXPECT_FALSE(shown("Update-Paket herunterladen"));
    chooser.answer = std::nullopt;
}

}  // namespace
}  // namespace trelvik::testing
