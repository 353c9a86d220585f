#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../e2e/scripted_chooser.hpp"
#include "../e2e/window_driver.hpp"

namespace trelvik::testing {
namespace {

const char* kPassphrase = "korrekt-pferd-batterie";
const char* kBackupPassphrase = "sicherung-kiste-lampe";
const char* kNewPassphrase = "neuer-bestand-leuchtturm";

class SettingsWindow : public WindowTest {
protected:
};

// Clicks a form's field until it holds the keyboard, then types over its text.
// (The driver's own click expects a password field to be one of the lock card's.)
void type_into(UserWindow& window, const std::string& role, const std::string& label, const std::string& key,
               const std::string& text) {
    // A dialog is placed a frame or two after it first shows: a click that went
    // where the field was a moment ago is repeated.
    ASSERT_TRUE(window.click_until(
        role, label, [&] { return window.app().access_tree().value("focus", trelvik::Json()) == "form-field/" + key; }))
        << role << " " << label;
    window.key("ctrl+a");
    window.type(text);
}

void create_store(UserWindow& window) {
    ASSERT_TRUE(window.shows("heading", "Arbeitsbereich einrichten"));
    window.focus();
    ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
    window.type(kPassphrase);
    window.click("password", "Passphrase wiederholen");
    window.type(kPassphrase);
    window.click("button", "Arbeitsbereich anlegen");
    ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));
}

void change_lock_time(UserWindow& window, const std::string& minutes) {
    ASSERT_TRUE(window.click_until("button", "Sperrzeit ändern", [&] {
        return !window.node("textbox", "Automatische Sperre nach Minuten (1–60)").is_null();
    }));
    type_into(window, "textbox", "Automatische Sperre nach Minuten (1–60)", "idleMinutes", minutes);
    ASSERT_TRUE(eventually([&] {
        return window.node("textbox", "Automatische Sperre nach Minuten (1–60)").value("value", "") == minutes;
    }));
    ASSERT_TRUE(window.click_until("button", "Speichern", [&] {
        return window.node("textbox", "Automatische Sperre nach Minuten (1–60)").is_null();
    }));
    ASSERT_TRUE(window.shows("text", "Die App sperrt nach " + minutes + " Minuten ohne Eingabe."));
}

// A stored state to restore from the lock screen: the link that opens it, its
// passphrase, the heading of its check and the passphrase it is restored under.
struct Restore {
    const char* link;
    const char* passphrase_label;
    const char* passphrase;
    const char* heading;
    const char* new_passphrase;
    const char* preview_shot;
    const char* form_shot = nullptr;
};

// Locks the app, checks the state and restores it; ends back on the lock screen.
void restore_from_lock_screen(UserWindow& window, const Restore& restore) {
    ASSERT_TRUE(window.click_until("button", "App sperren",
                                   [&] { return !window.node("heading", "Arbeitsbereich entsperren").is_null(); }));
    ASSERT_TRUE(window.click_until("link", restore.link,
                                   [&] { return !window.node("password", restore.passphrase_label).is_null(); }));
    type_into(window, "password", restore.passphrase_label, "password", restore.passphrase);
    ASSERT_TRUE(window.click_until("button", "Inhalt prüfen",
                                   [&] { return !window.node("button", "Wiederherstellung vorbereiten").is_null(); }));
    EXPECT_TRUE(window.shows("heading", restore.heading));
    keep_screenshot(restore.preview_shot);
    ASSERT_TRUE(window.click_until("button", "Wiederherstellung vorbereiten",
                                   [&] { return !window.node("password", "Neue Master-Passphrase").is_null(); }));
    type_into(window, "password", "Neue Master-Passphrase", "password", restore.new_passphrase);
    type_into(window, "password", "Neue Passphrase wiederholen", "passwordRepeat", restore.new_passphrase);
    ASSERT_TRUE(window.click_until("checkbox", "Den lokalen Gerätebestand durch den geprüften Stand ersetzen.",
                                   [&] { return window.enabled("button", "Bestätigen"); }));
    if (restore.form_shot) keep_screenshot(restore.form_shot);
    ASSERT_TRUE(window.click_until("button", "Bestätigen",
                                   [&] { return window.node("password", "Neue Master-Passphrase").is_null(); }));
}

// Opens the store from the lock screen and expects the lock time it keeps.
void open_store_and_expect_lock_time(UserWindow& window, const char* passphrase, const std::string& minutes) {
    ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
    window.type(passphrase);
    window.key("Return");
    ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand", 60));
    ASSERT_TRUE(
        window.click_until("link", "Einstellungen", [&] { return !window.node("tab", "Sicherheit").is_null(); }));
    ASSERT_TRUE(
        window.click_until("tab", "Sicherheit", [&] { return !window.node("button", "Sperrzeit ändern").is_null(); }));
    EXPECT_TRUE(window.shows("text", "Die App sperrt nach " + minutes + " Minuten ohne Eingabe."));
}

TEST_F(SettingsWindow, ThemeAndLockTimeChangeThenABackupAndThePreviousStateAreRestoredFromTheLockScreen) {
    FakeBackend folder;  // only its private folder: data, access dump, chooser
    ScriptedChooser chooser(folder.dir());
    const auto backup = folder.dir() / "sicherungen" / "bestand.qvbackup";
    std::filesystem::create_directories(backup.parent_path());

    UserWindow window(folder);
    ASSERT_TRUE(window.open());
    create_store(window);

    // Darstellung: the colour scheme changes at once and is kept for the device.
    ASSERT_TRUE(window.click_until("link", "Einstellungen",
                                   [&] { return !window.node("heading", "Anzeige und Bedienung").is_null(); }));
    EXPECT_TRUE(window.shows("text", "Strg + Umschalt + P"));
    keep_screenshot("settings-appearance-dark");
    ASSERT_TRUE(
        window.click_until("radio", "Hell", [&] { return window.node("radio", "Hell").value("checked", false); }));
    const auto preferences = window.app().data_home() / "TrelvikProNative" / "preferences.json";
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(preferences);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("\"light\"") != std::string::npos;
    }));
    keep_screenshot("settings-appearance-light");

    // Sicherheit: the lock time goes to the store and comes back in its settings.
    ASSERT_TRUE(window.click_until("tab", "Sicherheit", [&] {
        return !window.node("text", "Die App sperrt nach 15 Minuten ohne Eingabe.").is_null();
    }));
    change_lock_time(window, "5");
    keep_screenshot("settings-security");

    // Sicherungen: a backup of the store as it is now.
    ASSERT_TRUE(window.click_until("tab", "Sicherungen", [&] {
        return !window.node("text", "Noch keine erfolgreiche Sicherung für diesen Bestand.").is_null();
    }));
    chooser.answer(backup);
    ASSERT_TRUE(window.click_until("button", "Sicherung erstellen",
                                   [&] { return !window.node("password", "Passphrase für diese Datei").is_null(); }));
    type_into(window, "password", "Passphrase für diese Datei", "password", kBackupPassphrase);
    type_into(window, "password", "Passphrase wiederholen", "passwordRepeat", kBackupPassphrase);
    keep_screenshot("settings-backup-form");
    ASSERT_TRUE(window.click_until("button", "Exportieren",
                                   [&] { return window.node("password", "Passphrase für diese Datei").is_null(); }));
    const bool backed_up = window.shows("text", backup.string());
    if (!backed_up) keep_screenshot("settings-backup-failed");
    ASSERT_TRUE(backed_up) << window.app().access_tree().dump();
    EXPECT_TRUE(window.shows("text", "Letzte erfolgreiche Sicherung"));
    EXPECT_TRUE(std::filesystem::exists(backup));
    keep_screenshot("settings-backup-done");

    // App-Info: this build has no update source, and says so.
    ASSERT_TRUE(
        window.click_until("tab", "App-Info", [&] { return !window.node("button", "Nach Updates suchen").is_null(); }));
    ASSERT_TRUE(window.click_until("button", "Nach Updates suchen", [&] {
        return !window
                    .node(
                        "text",
                        "Für diese Ausgabe ist keine Update-Quelle eingerichtet. Updates bitte von Hand installieren.")
                    .is_null();
    }));
    EXPECT_TRUE(window.shows("text", (window.app().data_home() / "TrelvikProNative").string()));
    keep_screenshot("settings-app-info");

    // A later change, which the restore takes back.
    ASSERT_TRUE(
        window.click_until("tab", "Sicherheit", [&] { return !window.node("button", "Sperrzeit ändern").is_null(); }));
    change_lock_time(window, "7");

    // From the lock screen: check the backup, then restore it under a new passphrase.
    ASSERT_NO_FATAL_FAILURE(restore_from_lock_screen(window, {.link = "Sicherung wiederherstellen",
                                                              .passphrase_label = "Passphrase für diese Datei",
                                                              .passphrase = kBackupPassphrase,
                                                              .heading = "Sicherung prüfen",
                                                              .new_passphrase = kNewPassphrase,
                                                              .preview_shot = "lock-backup-preview",
                                                              .form_shot = "lock-restore-form"}));

    // Back on the lock screen, which the restored store opens with its new passphrase.
    ASSERT_TRUE(window.shows("heading", "Arbeitsbereich entsperren"));
    ASSERT_NO_FATAL_FAILURE(open_store_and_expect_lock_time(window, kNewPassphrase, "5"));
    keep_screenshot("settings-after-restore");

    // The store the restore replaced is the previous state: it opens with its own
    // passphrase and comes back whole.
    ASSERT_NO_FATAL_FAILURE(restore_from_lock_screen(window, {.link = "Vorherigen Stand öffnen",
                                                              .passphrase_label = "Master-Passphrase dieses Stands",
                                                              .passphrase = kPassphrase,
                                                              .heading = "Vorherigen Gerätestand prüfen",
                                                              .new_passphrase = kPassphrase,
                                                              .preview_shot = "lock-previous-preview"}));
    ASSERT_NO_FATAL_FAILURE(open_store_and_expect_lock_time(window, kPassphrase, "7"));
    ASSERT_TRUE(window.app().close_and_wait());
}

}  // namespace
}  // namespace trelvik::testing
