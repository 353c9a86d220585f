#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../e2e/scripted_chooser.hpp"
#include "../e2e/window_driver.hpp"
#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

const char* kPassphrase = "korrekt-pferd-batterie";

class NotesWindow : public WindowTest {
protected:
    // A store with one server, written by the backend program into the folder
    // where the window's backend finds it.
    static void prepare_store(const std::filesystem::path& data_home) {
        seed_store_with_server(
            data_home / "TrelvikProNative", kPassphrase,
            {{"name", "vorbild"}, {"host", "10.0.0.5"}, {"port", 2222}, {"protocol", "SSH"}, {"user", "ops"}});
    }

    // Opens a palette entry by its title and detail: Strg+Umschalt+P, a search, Enter.
    static void run_command(UserWindow& window, const std::string& query, const std::string& entry) {
        window.key("ctrl+shift+p");
        ASSERT_TRUE(window.focus_is("command-search"));
        window.type(query);
        // The query leaves this one entry, which is then the chosen one.
        ASSERT_TRUE(window.shows("text", "1 Treffer"));
        ASSERT_TRUE(window.shows("option", entry));
        window.key("Return");
        ASSERT_TRUE(eventually([&] { return window.node("option", entry).is_null(); }));
    }

    // Clicks a form field and types once it has the keyboard.
    static void fill(UserWindow& window, const std::string& label, const std::string& key, const std::string& text) {
        // A dialog that has just opened may still be moving into place; a click
        // that missed the field is repeated until the field has the keyboard.
        ASSERT_TRUE(window.click_until("textbox", label, [&] {
            const json tree = window.app().access_tree();
            return tree.is_object() && tree["focus"] == "form-field/" + key;
        })) << label;
        window.key("ctrl+a");
        window.type(text);
        ASSERT_TRUE(eventually([&] { return window.node("textbox", label).value("value", "") == text; }))
            << label << ": " << window.node("textbox", label).dump();
    }
};

TEST_F(NotesWindow, TemplateOfAServerStartsAnotherThenANoteWithAttachmentAndAReminderDone) {
    FakeBackend folder;  // only its private folder: data, access dump, chooser
    const auto attachment = folder.dir() / "wartungsplan.txt";
    std::ofstream(attachment) << std::string(2000, 'x');
    ScriptedChooser chooser(folder.dir());
    chooser.answer(attachment);
    UserWindow window(folder);
    prepare_store(window.app().data_home());

    ASSERT_TRUE(window.open());
    window.focus();
    ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
    window.type(kPassphrase);
    window.key("Return");
    ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));

    // A template from the server's menu, then the templates page: the template
    // starts a new server with its settings.
    window.click("row", "Server öffnen, vorbild\n10.0.0.5");
    ASSERT_TRUE(window.shows("button", "Mehr"));
    window.click("button", "Mehr");
    ASSERT_TRUE(window.shows("menuitem", "Als Vorlage speichern"));
    window.click("menuitem", "Als Vorlage speichern");
    ASSERT_TRUE(window.shows("textbox", "Name"));
    fill(window, "Name", "name", "Webserver");
    window.click("button", "Speichern");
    ASSERT_TRUE(eventually([&] { return window.node("textbox", "Name").is_null(); }));
    run_command(window, "Vorlagen", "Vorlagen\nArbeitsbereich öffnen");
    ASSERT_TRUE(window.shows("heading", "Servervorlagen"));
    ASSERT_TRUE(window.shows("text", "Webserver"));
    keep_screenshot("notes-templates");
    window.click("button", "Verwenden");
    ASSERT_TRUE(window.shows("textbox", "Servername"));
    EXPECT_EQ(window.node("textbox", "Servername").value("value", "?"), "");
    fill(window, "Servername", "name", "web-02");
    fill(window, "Adresse", "host", "10.0.0.6");
    keep_screenshot("notes-template-form");
    window.click("button", "Speichern");
    ASSERT_TRUE(window.shows("row", "Server öffnen, web-02\n10.0.0.6"));
    window.click("row", "Server öffnen, web-02\n10.0.0.6");

    // A note with an attachment on the new server.
    run_command(window, "Dokumentation web", "Dokumentation\nweb-02");
    ASSERT_TRUE(window.shows("text", "Für diesen Server sind noch keine Notizen hinterlegt."));
    window.click("button", "Notiz hinzufügen");
    ASSERT_TRUE(window.shows("textbox", "Titel"));
    fill(window, "Titel", "title", "Neustart-Plan");
    // A line far longer than the field is wide wraps inside it. (Plain letters only:
    // xdotool types a letter missing from the keyboard map through a key it maps
    // for a moment, and the window can read that key after the map is undone.)
    const std::string plan =
        "Dienste nacheinander neu starten: zuerst die Datenbank, dann den Anwendungsserver und zuletzt den "
        "Webserver, jeweils mit zehn Minuten Pause dazwischen.";
    fill(window, "Dokumentation", "text", plan);
    keep_screenshot("notes-long-line");
    // Up goes to the line above on screen: Backspace there takes a letter from
    // inside the text, not its last.
    window.key("Up");
    window.key("BackSpace");
    std::string edited;
    ASSERT_TRUE(eventually([&] {
        edited = window.node("textbox", "Dokumentation").value("value", "");
        return edited.size() + 1 == plan.size();
    }));
    EXPECT_EQ(edited.back(), '.');
    window.click("button", "Speichern");
    ASSERT_TRUE(window.shows("text", edited));
    EXPECT_TRUE(window.shows("text", "Änderung erfolgreich gespeichert."));
    window.click("button", "Anhang hinzufügen");
    ASSERT_TRUE(window.shows("button", "wartungsplan.txt exportieren"));
    EXPECT_TRUE(window.shows("text", "2 KiB"));
    EXPECT_TRUE(window.enabled("button", "wartungsplan.txt entfernen"));
    EXPECT_NE(chooser.calls().find("--file-selection"), std::string::npos);
    keep_screenshot("notes-documentation");

    // A reminder, then done.
    run_command(window, "Wartung web", "Wartung\nweb-02");
    ASSERT_TRUE(window.shows("text", "Für diesen Server sind keine Termine eingetragen."));
    window.click("button", "Termin hinzufügen");
    ASSERT_TRUE(window.shows("textbox", "Aufgabe"));
    fill(window, "Aufgabe", "title", "Kernel-Update");
    fill(window, "Fällig am (JJJJ-MM-TT)", "due", "2020-01-02");
    fill(window, "Verantwortlich", "owner", "Betrieb");
    window.click("button", "Speichern");
    ASSERT_TRUE(window.shows("text", "Kernel-Update"));
    EXPECT_TRUE(window.shows("text", "Überfällig"));
    EXPECT_TRUE(window.shows("text", "02.01.2020"));
    EXPECT_TRUE(window.shows("text", "Verantwortlich: Betrieb"));
    keep_screenshot("notes-reminder");
    window.click("button", "Erledigen");
    ASSERT_TRUE(window.shows("text", "Erledigt"));
    EXPECT_TRUE(window.node("button", "Erledigen").is_null());
    EXPECT_TRUE(window.node("text", "Überfällig").is_null());
    keep_screenshot("notes-reminder-done");

    // Done reminders are listed on the page of all reminders under their filter.
    window.click("link", "Alle Termine");
    ASSERT_TRUE(window.shows("combobox", "Terminstatus, Alle Termine"));
    EXPECT_TRUE(window.shows("link", "web-02"));
    ASSERT_TRUE(window.app().close_and_wait());
}

}  // namespace
}  // namespace trelvik::testing
