// One user's way through the unlocked window: a server added through the command
// palette, every global page opened from the sidebar strip, the top bar and the
// palette, then locked and unlocked again, in the dark and the light theme.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../e2e/window_driver.hpp"

namespace trelvik::testing {
namespace {

class NavigationWindow : public WindowTest {
protected:
};

const char* kPassphrase = "korrekt-pferd-batterie";

// Types into a form field once it holds the keyboard, and waits for the text to arrive.
void fill(UserWindow& window, const std::string& key, const std::string& label, const std::string& text) {
    // A dialog that has just opened may still be moving into place: a click that
    // missed the field is repeated until the field has the keyboard.
    const bool focused = eventually(
        [&] {
            window.click("textbox", label);
            return eventually(
                [&] {
                    const trelvik::Json tree = window.app().access_tree();
                    return tree.is_object() && tree["focus"] == "form-field/" + key;
                },
                3);
        },
        30);
    ASSERT_TRUE(focused) << label;
    window.type(text);
    ASSERT_TRUE(eventually([&] { return window.node("textbox", label).value("value", "") == text; })) << label;
}

// The page area shows the page's title as its heading; a settings section shows as
// the selected tab of the settings page.
bool shows_page(UserWindow& window, const std::string& title) {
    return eventually(
        [&] {
            if (!window.node("heading", title).is_null()) return true;
            const trelvik::Json tab = window.node("tab", title);
            return tab.is_object() && tab.value("checked", false);
        },
        10);
}

// Opens the window on an empty data folder and creates the store from the keyboard.
void open_with_a_new_store(UserWindow& window) {
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(window.shows("heading", "Arbeitsbereich einrichten"));
    window.focus();
    ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
    window.type(kPassphrase);
    window.key("Return");
    ASSERT_TRUE(window.has_keyboard("Passphrase wiederholen"));
    window.type(kPassphrase);
    window.key("Return");
    ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));
}

void open_from_tools_menu(UserWindow& window, const std::string& entry) {
    window.click("button", "Werkzeuge");
    ASSERT_TRUE(window.shows("menuitem", entry)) << entry;
    window.click("menuitem", entry);
}

void open_from_palette(UserWindow& window, const std::string& query) {
    window.key("ctrl+shift+p");
    ASSERT_TRUE(window.shows("textbox", "Server, Bereich oder Aktion suchen")) << query;
    window.type(query);
    window.key("Return");
    ASSERT_TRUE(eventually([&] { return window.node("dialog", "commands").is_null(); })) << query;
}

TEST_F(NavigationWindow, AddsAServerThroughThePaletteVisitsEveryGlobalPageAndLocks) {
    FakeBackend folder;  // only its private folder: data, access dump
    UserWindow window(folder);
    ASSERT_NO_FATAL_FAILURE(open_with_a_new_store(window));
    ASSERT_TRUE(window.shows("combobox", "Arbeitsbereich, Lokaler Bestand"));

    // The palette finds "Server hinzufügen"; Enter opens a fresh server form.
    window.key("ctrl+shift+p");
    ASSERT_TRUE(window.shows("dialog", "commands"));
    ASSERT_TRUE(window.shows("textbox", "Server, Bereich oder Aktion suchen"));
    window.type("Server hinzu");
    ASSERT_TRUE(window.shows("text", "1 Treffer"));
    ASSERT_TRUE(window.shows("option", "Server hinzufügen\nNeuen Server anlegen"));
    keep_screenshot("nav-palette-dark");
    window.key("Return");
    ASSERT_TRUE(window.shows("button", "Zugang und weitere Angaben"));
    keep_screenshot("nav-server-form-closed");
    window.click("button", "Zugang und weitere Angaben");
    const bool port_shown = window.shows("textbox", "Port");
    keep_screenshot("nav-server-form-dark");
    ASSERT_TRUE(port_shown);
    EXPECT_EQ(window.node("textbox", "Port").value("value", ""), "22");
    EXPECT_TRUE(window.shows("combobox", "Protokoll"));

    fill(window, "name", "Servername", "web-01");
    fill(window, "host", "Adresse", "10.0.0.5");
    window.click("button", "Speichern");
    ASSERT_TRUE(eventually([&] { return window.node_starting("row", "Server öffnen, web-01").is_object(); }))
        << "the new server is not in the sidebar";
    EXPECT_TRUE(window.shows("text", "1 Server · 0 Schlüssel"));

    // The sidebar's strip.
    window.click("link", "Passwortmanager");
    EXPECT_TRUE(shows_page(window, "Passwortmanager"));
    const std::vector<std::pair<std::string, std::string>> tools = {
        {"SSH-Schlüssel", "SSH-Schlüssel"}, {"Alle Termine", "Alle Termine"},       {"Vorlagen", "Servervorlagen"},
        {"KI-Freigaben", "KI-Freigaben"},   {"Arbeitsbereiche", "Arbeitsbereiche"},
    };
    for (const auto& [entry, title] : tools) {
        open_from_tools_menu(window, entry);
        EXPECT_TRUE(shows_page(window, title)) << entry;
    }
    window.click("link", "Einstellungen");
    EXPECT_TRUE(shows_page(window, "Einstellungen"));
    EXPECT_TRUE(window.shows("tab", "Sicherungen"));
    window.click("tab", "Sicherungen");
    EXPECT_TRUE(shows_page(window, "Sicherungen"));
    keep_screenshot("nav-settings-dark");
    window.click("link", "Startseite");
    EXPECT_TRUE(shows_page(window, "Startseite"));

    // The top bar: the store picker's manage entry, the wordmark and the palette.
    window.click("combobox", "Arbeitsbereich, Lokaler Bestand");
    ASSERT_TRUE(window.shows("button", "Arbeitsbereiche verwalten"));
    window.click("button", "Arbeitsbereiche verwalten");
    EXPECT_TRUE(shows_page(window, "Arbeitsbereiche"));
    window.click("button", "Zur Startseite");
    EXPECT_TRUE(shows_page(window, "Startseite"));
    const std::vector<std::pair<std::string, std::string>> by_palette = {
        {"Passwortmanager", "Passwortmanager"},
        {"Alle Termine", "Alle Termine"},
        {"Vorlagen", "Servervorlagen"},
        {"Sicherheit", "Sicherheit"},
        {"web-01", "web-01"},  // a server opens on its overview, under its name
    };
    for (const auto& [query, title] : by_palette) {
        open_from_palette(window, query);
        EXPECT_TRUE(shows_page(window, title)) << query;
    }
    keep_screenshot("nav-server-dark");
    window.click("button", "Befehle");
    ASSERT_TRUE(window.shows("dialog", "commands"));
    window.key("Escape");
    ASSERT_TRUE(eventually([&] { return window.node("dialog", "commands").is_null(); }));

    // "Sperren" returns to the lock screen; a wrong passphrase is refused.
    window.click("button", "App sperren");
    ASSERT_TRUE(window.shows("heading", "Arbeitsbereich entsperren"));
    window.click("radio", "Hell");
    ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
    window.type("falsche-passphrase");
    window.key("Return");
    ASSERT_TRUE(window.shows("text", "Die Master-Passphrase ist falsch."));
    ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
    window.key("ctrl+a");
    window.type(kPassphrase);
    window.key("Return");
    ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));
    EXPECT_TRUE(eventually([&] { return window.node_starting("row", "Server öffnen, web-01").is_object(); }));

    // The same views in the light theme.
    keep_screenshot("nav-home-light");
    window.key("ctrl+shift+p");
    ASSERT_TRUE(window.shows("dialog", "commands"));
    window.type("web");
    keep_screenshot("nav-palette-light");
    window.key("Escape");
    open_from_tools_menu(window, "Vorlagen");
    EXPECT_TRUE(shows_page(window, "Servervorlagen"));
    keep_screenshot("nav-templates-light");
    ASSERT_TRUE(window.app().close_and_wait());
}

// Keys sent at machine speed arrive whole, in order: Ctrl+A and a word, again and
// again into a form field, then the passphrase on the lock card.
TEST_F(NavigationWindow, ShortcutAndTextAtMachineSpeedArriveWhole) {
    FakeBackend folder;
    UserWindow window(folder);
    ASSERT_NO_FATAL_FAILURE(open_with_a_new_store(window));

    window.key("ctrl+shift+p");
    ASSERT_TRUE(window.shows("textbox", "Server, Bereich oder Aktion suchen"));
    window.type("Server hinzu");
    ASSERT_TRUE(window.shows("text", "1 Treffer"));
    window.key("Return");
    ASSERT_TRUE(window.shows("textbox", "Servername"));
    ASSERT_NO_FATAL_FAILURE(fill(window, "name", "Servername", "x"));
    for (int round = 0; round < 10; ++round) {
        const std::string text = "Web-0" + std::to_string(round) + " Abc";
        window.replace_at_once(text);
        EXPECT_TRUE(eventually([&] { return window.node("textbox", "Servername").value("value", "") == text; }))
            << "round " << round << ": \"" << window.node("textbox", "Servername").value("value", "") << "\"";
    }
    window.key("Escape");
    ASSERT_TRUE(eventually([&] { return window.node("textbox", "Servername").is_null(); }));

    window.click("button", "App sperren");
    ASSERT_TRUE(window.shows("heading", "Arbeitsbereich entsperren"));
    ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
    window.type("falsch");
    window.replace_at_once(kPassphrase);
    window.key("Return");
    EXPECT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));
    ASSERT_TRUE(window.app().close_and_wait());
}

}  // namespace
}  // namespace trelvik::testing
