#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../e2e/window_driver.hpp"
#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

class VaultWindow : public WindowTest {
protected:
};

const char* kPassphrase = "korrekt-pferd-batterie";

// A dialog that just opened fits its size over its first frames: true once the
// node has kept its place for a second of looks (the window draws at least ten
// frames a second, and writes the tree only when it changed).
bool settled(const UserWindow& window, const std::string& role, const std::string& label) {
    trelvik::Json last;
    int same = 0;
    return eventually([&] {
        const trelvik::Json now = window.node(role, label);
        same = !now.is_null() && !last.is_null() && now["rect"] == last["rect"] ? same + 1 : 0;
        last = now;
        return same >= 20;
    });
}

// Clicks once the widget stands still: menus and dialogs place themselves over
// their first frames.
void click_settled(UserWindow& window, const std::string& role, const std::string& label) {
    ASSERT_TRUE(settled(window, role, label)) << role << " " << label;
    window.click(role, label);
}

// Clicks a form field and types once it has the keyboard.
void fill(UserWindow& window, const std::string& label, const std::string& key, const std::string& text) {
    click_settled(window, "textbox", label);
    ASSERT_TRUE(window.focus_is("form-field/" + key)) << label;
    window.type(text);
    ASSERT_TRUE(eventually([&] { return window.node("textbox", label).value("value", "") == text; })) << label;
}

// A store holding one server, made through the backend before the window opens.
void seed_store(const std::filesystem::path& data_dir) {
    seed_store_with_server(data_dir, kPassphrase,
                           {{"name", "web01"},
                            {"host", "10.0.0.5"},
                            {"port", 22},
                            {"user", "admin"},
                            {"protocol", "SSH"},
                            {"project", "Kunden"}});
}

void unlock(UserWindow& window) {
    ASSERT_TRUE(window.unlock(kPassphrase));
    ASSERT_TRUE(window.shows("text", "1 Server · 0 Schlüssel"));
}

TEST_F(VaultWindow, CredentialWithAGeneratedPasswordIsShownThenAKeyIsGeneratedAndAssigned) {
    FakeBackend folder;  // only its private folder: data, access dump
    seed_store(folder.dir() / "data" / "TrelvikProNative");
    UserWindow window(folder);
    ASSERT_TRUE(window.open());
    unlock(window);

    // The password manager from the sidebar.
    click_settled(window, "link", "Passwortmanager");
    ASSERT_TRUE(window.shows("heading", "Passwortmanager"));
    ASSERT_TRUE(window.shows("text", "Der Passwortmanager ist leer."));
    click_settled(window, "button", "Zugang hinzufügen");
    ASSERT_TRUE(window.shows("heading", "Zugang speichern"));
    fill(window, "Bezeichnung", "name", "Registry");
    fill(window, "Konto", "username", "deploy");
    click_settled(window, "button", "Passwort erzeugen");
    ASSERT_TRUE(eventually([&] { return window.node("button", "Passwort erzeugen").value("checked", false); }));
    click_settled(window, "button", "Neues Passwort ins Formular einsetzen");
    // The masked field tells only that it holds a value.
    ASSERT_TRUE(eventually([&] { return window.node("password", "Passwort / Token").value("checked", false); }));
    keep_screenshot("vault-credential-form");
    click_settled(window, "button", "Speichern");
    ASSERT_TRUE(window.shows("row", "Registry, Passwort, deploy"));
    EXPECT_TRUE(window.node("heading", "Zugang speichern").is_null());

    // Shown on request, gone by itself after 15 s.
    click_settled(window, "row", "Registry, Passwort, deploy");
    ASSERT_TRUE(window.shows("button", "Geheimnis anzeigen"));
    keep_screenshot("vault-credential-detail");
    click_settled(window, "button", "Geheimnis anzeigen");
    ASSERT_TRUE(window.shows("heading", "Geheimer Wert"));
    EXPECT_TRUE(window.shows("text", "Wird nach 15 Sekunden oder beim Schließen ausgeblendet."));
    ASSERT_TRUE(settled(window, "heading", "Geheimer Wert"));
    keep_screenshot("vault-secret-shown");
    ASSERT_TRUE(eventually([&] { return window.node("heading", "Geheimer Wert").is_null(); }, 30));
    EXPECT_TRUE(window.shows("row", "Registry, Passwort, deploy"));

    // A new key in the vault, then assigned to the server's SSH access.
    click_settled(window, "button", "Werkzeuge");
    ASSERT_TRUE(window.shows("menuitem", "SSH-Schlüssel"));
    click_settled(window, "menuitem", "SSH-Schlüssel");
    ASSERT_TRUE(window.shows("text", "Der Schlüsseltresor ist leer."));
    click_settled(window, "button", "Schlüssel hinzufügen");
    ASSERT_TRUE(window.shows("menuitem", "Ed25519 erzeugen"));
    click_settled(window, "menuitem", "Ed25519 erzeugen");
    ASSERT_TRUE(window.shows("heading", "SSH-Schlüssel erzeugen"));
    EXPECT_TRUE(window.shows("text", "Ziel: Schlüsseltresor des aktuellen Arbeitsbereichs"));
    fill(window, "Name", "name", "deploy-key");
    click_settled(window, "button", "Bestätigen");
    ASSERT_TRUE(window.shows("row", "deploy-key, Privat, 0 Verwendungen"));
    EXPECT_TRUE(window.shows("text", "1 Server · 1 Schlüssel"));

    click_settled(window, "row", "deploy-key, Privat, 0 Verwendungen");
    ASSERT_TRUE(window.shows("button", "Server / Git zuordnen"));
    click_settled(window, "button", "Server / Git zuordnen");
    ASSERT_TRUE(window.shows("heading", "SSH-Schlüssel zuordnen"));
    const std::string confirmation =
        "Diese Zuordnung übernehmen. Bestehende KI-Freigaben für den Server werden widerrufen.";
    EXPECT_TRUE(window.shows("text", "Wähle einen aktiven Server und gegebenenfalls ein Git-Repository."));
    EXPECT_FALSE(window.enabled("checkbox", confirmation)) << "no target yet";
    click_settled(window, "combobox", "Server");
    ASSERT_TRUE(window.shows("menuitem", "web01"));
    click_settled(window, "menuitem", "web01");
    ASSERT_TRUE(window.shows(
        "text", "Server: web01\nBisheriger SSH-Schlüssel: Keiner\nAusgewählter SSH-Schlüssel: deploy-key"));
    ASSERT_TRUE(eventually([&] { return window.enabled("checkbox", confirmation); }));
    click_settled(window, "checkbox", confirmation);
    ASSERT_TRUE(eventually([&] { return window.node("checkbox", confirmation).value("checked", false); }));
    keep_screenshot("vault-key-assign-form");
    click_settled(window, "button", "Bestätigen");
    ASSERT_TRUE(window.shows("row", "deploy-key, Privat, 1 Verwendung"));
    EXPECT_TRUE(window.shows("link", "web01 / SSH-Zugang"));
    keep_screenshot("vault-key-assigned");
    ASSERT_TRUE(window.app().close_and_wait());
}

}  // namespace
}  // namespace trelvik::testing
