// The server pages through the real window: the start page's quick access, a
// collection sorted by a column, the selected server's header at a wide and a
// narrow window, and the preview of a server package before it is imported.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../e2e/window_driver.hpp"
#include "tests/backend/support/backend_client.hpp"

namespace trelvik::testing {
namespace {

const char* kPassphrase = "korrekt-pferd-batterie";
const char* kPackagePassphrase = "paket passphrase 1";

class ServerPagesWindow : public WindowTest {
protected:
    std::optional<std::string> saved_path;
    void SetUp() override {
        open_display();
        if (IsSkipped() || HasFatalFailure()) return;
        if (const char* path = std::getenv("PATH")) saved_path = path;
    }
    void TearDown() override {
        if (saved_path) setenv("PATH", saved_path->c_str(), 1);
    }
};

// Seven servers in one collection (two favourites), one in another, a reminder,
// and a package of one of them exported next to the store.
std::filesystem::path seed_store(const std::filesystem::path& data_dir, const std::filesystem::path& package) {
    BackendProcess backend({.data_dir = data_dir});
    create_store(backend, kPassphrase);
    const struct {
        const char* name;
        const char* host;
        const char* environment;
        bool favorite;
    } servers[] = {{"web10", "10.0.0.30", "prod", false}, {"web2", "10.0.0.4", "test", true},
                   {"db1", "10.0.0.100", "prod", false},  {"cache", "10.0.0.9", "prod", false},
                   {"mail", "10.0.0.12", "test", true},   {"backup", "10.0.0.2", "prod", false},
                   {"proxy", "10.0.0.7", "test", false}};
    std::string exported_id;
    for (const auto& s : servers) {
        const json id = backend.result("save-server", stamped(backend, {{"server",
                                                                         {{"name", s.name},
                                                                          {"host", s.host},
                                                                          {"port", 22},
                                                                          {"user", "admin"},
                                                                          {"protocol", "SSH"},
                                                                          {"project", "Kunden"},
                                                                          {"environment", s.environment}}}}));
        if (s.favorite) backend.result("favorite", stamped(backend, {{"id", id}}));
        if (std::string(s.name) == "web2") {
            exported_id = id.get<std::string>();
            backend.result(
                "save-reminder",
                stamped(backend,
                        {{"serverId", id},
                         {"reminder",
                          {{"title", "Zertifikat erneuern"}, {"kind", "maintenance"}, {"due", "2026-01-15"}}}}));
        }
    }
    backend.result(
        "save-server",
        stamped(
            backend,
            {{"server",
              {{"name", "intern"}, {"host", "intern.lan"}, {"port", 22}, {"protocol", "SSH"}, {"project", "Büro"}}}}));
    backend.result(
        "export-server",
        {{"id", exported_id}, {"path", package.string()}, {"password", kPackagePassphrase}, {"private", false}});
    backend.finish();
    return package;
}

// A file chooser that answers with one path, found on PATH before the real one.
void fake_file_chooser(const std::filesystem::path& folder, const std::filesystem::path& answer) {
    std::filesystem::create_directories(folder);
    const auto script = folder / "zenity";
    std::ofstream(script) << "#!/bin/sh\necho '" << answer.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (folder.string() + ":" + std::getenv("PATH")).c_str(), 1);
}

std::vector<std::string> labels_with_id_prefix(UserWindow& window, const std::string& prefix) {
    std::vector<std::string> out;
    const json tree = window.app().access_tree();
    if (!tree.is_object() || !tree["nodes"].is_array()) return out;
    for (const auto& n : tree["nodes"])
        if (n.value("id", "").rfind(prefix, 0) == 0) out.push_back(n.value("label", ""));
    return out;
}

void resize(UserWindow& window, int width, int height) {
    run_command("xdotool windowsize " + window.id() + " " + std::to_string(width) + " " + std::to_string(height));
}

TEST_F(ServerPagesWindow, HomeCollectionHeaderAndImportPreview) {
    FakeBackend folder;  // only its private folder: data, access dump
    const auto package = seed_store(folder.dir() / "data" / "TrelvikProNative", folder.dir() / "web2.qvserver");
    fake_file_chooser(folder.dir() / "bin", package);

    UserWindow window(folder);
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(window.unlock(kPassphrase));

    // The start page: eight active servers, favourites first, then by name naturally.
    ASSERT_TRUE(window.shows("heading", "Startseite"));
    ASSERT_TRUE(window.shows("text", "8 aktive Server"));
    const std::vector<std::string> quick = {"Server öffnen, mail\n10.0.0.12\nFavorit",
                                            "Server öffnen, web2\n10.0.0.4\nFavorit", "Server öffnen, backup\n10.0.0.2",
                                            "Server öffnen, cache\n10.0.0.9", "Server öffnen, db1\n10.0.0.100"};
    ASSERT_TRUE(eventually([&] { return labels_with_id_prefix(window, "quick-server") == quick; }))
        << ::testing::PrintToString(labels_with_id_prefix(window, "quick-server"));
    EXPECT_TRUE(window.shows("link", "Zertifikat erneuern, Wartung für web2 öffnen"));
    EXPECT_TRUE(window.shows("text", "Überfällig seit 15.01.2026"));
    EXPECT_TRUE(window.shows("button", "Server hinzufügen"));
    keep_screenshot("servers-home");

    // The collection from the sidebar, sorted by host: numbers in addresses by value.
    ASSERT_TRUE(window.click_until("button", "Sammlung öffnen: Kunden, 7 Server",
                                   [&] { return !window.node("heading", "Kunden").is_null(); }));
    ASSERT_TRUE(window.shows("text", "7 Server"));
    const auto host_order = [&] {
        std::vector<std::string> hosts;
        for (const std::string& label : labels_with_id_prefix(window, "collection-server")) {
            const auto at = label.find(", Host ");
            hosts.push_back(label.substr(at + 7, label.find(',', at + 7) - at - 7));
        }
        return hosts;
    };
    const std::vector<std::string> ascending = {"10.0.0.2",  "10.0.0.4",  "10.0.0.7",  "10.0.0.9",
                                                "10.0.0.12", "10.0.0.30", "10.0.0.100"};
    ASSERT_TRUE(window.click_until("button", "Nach Host aufsteigend sortieren", [&] {
        return host_order() == ascending;
    })) << ::testing::PrintToString(host_order());
    ASSERT_TRUE(window.shows("button", "Nach Host absteigend sortieren"));
    keep_screenshot("servers-collection-host");
    const std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    ASSERT_TRUE(window.click_until("button", "Nach Host absteigend sortieren", [&] {
        return host_order() == descending;
    })) << ::testing::PrintToString(host_order());

    // Opening a row shows the server's overview under its header, wide first.
    ASSERT_TRUE(window.click_until("row", "web2, Host 10.0.0.4, Umgebung test, Sitzung keine offen",
                                   [&] { return !window.node("heading", "web2").is_null(); }));
    EXPECT_TRUE(window.shows("button", "Bearbeiten"));
    EXPECT_TRUE(window.shows("tab", "Weitere Bereiche"));
    EXPECT_TRUE(window.shows("text", "admin@10.0.0.4:22"));
    EXPECT_TRUE(window.node("combobox", "Serverbereich, Übersicht").is_null());
    keep_screenshot("servers-header-wide");

    // Narrow: "Bearbeiten" moves into "Mehr", the sections into a combo box.
    resize(window, 820, 700);
    ASSERT_TRUE(window.shows("combobox", "Serverbereich, Übersicht"));
    EXPECT_TRUE(window.node("button", "Bearbeiten").is_null());
    EXPECT_TRUE(window.shows("button", "Mehr"));
    keep_screenshot("servers-header-narrow");
    ASSERT_TRUE(window.click_until("button", "Mehr", [&] { return !window.node("menuitem", "Bearbeiten").is_null(); }));
    EXPECT_TRUE(window.shows("menuitem", "Aus Favoriten entfernen"));
    EXPECT_TRUE(window.shows("menuitem", "Server verschlüsselt exportieren"));
    keep_screenshot("servers-more-menu");
    window.key("Escape");
    resize(window, 1280, 860);
    ASSERT_TRUE(window.shows("button", "Bearbeiten"));

    // The package of web2, opened through the import menu: one server already here.
    ASSERT_TRUE(window.click_until("button", "Importieren",
                                   [&] { return !window.node("menuitem", "Server- oder Schlüsselpaket").is_null(); }));
    ASSERT_TRUE(window.click_until("menuitem", "Server- oder Schlüsselpaket",
                                   [&] { return !window.node("password", "Passphrase für diese Datei").is_null(); }));
    // A dialog takes clicks from the frame after it opened: click until the field has the keyboard.
    const auto focused = [&] {
        const json tree = window.app().access_tree();
        return tree.is_object() && tree["focus"] == "form-field/password";
    };
    ASSERT_TRUE(window.click_until("password", "Passphrase für diese Datei", focused));
    window.type(kPackagePassphrase);
    ASSERT_TRUE(window.click_until("button", "Inhalt prüfen",
                                   [&] { return !window.node("text", "1 Server bereits im Bestand").is_null(); }));
    EXPECT_TRUE(window.shows("text", "Enthaltene Server (1)"));
    EXPECT_TRUE(window.shows("button", "Als neue Einträge importieren"));
    EXPECT_TRUE(window.shows("button", "Vorhandene überspringen"));
    EXPECT_TRUE(window.shows("button", "Ersetzen vorbereiten"));
    keep_screenshot("servers-import-preview");

    // Imported as a new entry: the directory counts nine servers.
    ASSERT_TRUE(window.click_until("button", "Als neue Einträge importieren", [&] {
        return !window.node("text", "Serverimport abgeschlossen. 1 hinzugefügt, 0 ersetzt, 0 übersprungen.").is_null();
    }));
    EXPECT_TRUE(window.app().close_and_wait());
}

// Opens a menu from its button and checks that it stands at the button; the menu
// is closed again with Escape.
void expect_menu_at_button(UserWindow& window, const std::string& role, const std::string& button,
                           const std::string& entry, const std::string& screenshot = {}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(window.click_until(role, button, [&] { return !window.node("menuitem", entry).is_null(); }));
    // The menu's first entry: the topmost one on screen.
    json tree;
    ASSERT_TRUE(eventually([&] {
        tree = window.app().access_tree();  // null while the program rewrites it
        return tree.is_object() && tree["nodes"].is_array();
    }));
    json first;
    for (const json& n : tree["nodes"])
        if (n.value("role", "") == "menuitem" && n.value("reachable", true) &&
            (first.is_null() || n["rect"][1].get<double>() < first["rect"][1].get<double>()))
            first = n;
    EXPECT_TRUE(menu_anchored_to(window.node(role, button), first))
        << window.node(role, button).dump() << " " << first.dump();
    if (!screenshot.empty()) keep_screenshot(screenshot);
    window.key("Escape");
    ASSERT_TRUE(eventually([&] { return window.node("menuitem", entry).is_null(); }));
}

// The places where a user confirms or chooses, in both themes: menus at their
// buttons, a confirmation whose whole warning stands inside its dialog, and
// Escape on an open drop-down that closes only the drop-down.
TEST_F(ServerPagesWindow, MenusConfirmationsAndEscapeInBothThemes) {
    for (const std::string theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        FakeBackend folder;
        const auto data = folder.dir() / "data" / "TrelvikProNative";
        seed_store(data, folder.dir() / "web2.qvserver");
        std::ofstream(data / "preferences.json") << R"({"theme":")" << theme << R"("})";

        UserWindow window(folder);
        ASSERT_TRUE(window.open());
        ASSERT_TRUE(window.unlock(kPassphrase));
        ASSERT_TRUE(window.shows("heading", "Startseite"));
        resize(window, 1280, 860);

        expect_menu_at_button(window, "button", "Importieren", "Server- oder Schlüsselpaket", "menu-import-" + theme);
        expect_menu_at_button(window, "button", "Werkzeuge", "Alle Termine", "menu-tools-" + theme);
        ASSERT_TRUE(window.click_until("button", "Werkzeuge",
                                       [&] { return !window.node("menuitem", "SSH-Schlüssel").is_null(); }));
        ASSERT_TRUE(window.click_until("menuitem", "SSH-Schlüssel",
                                       [&] { return !window.node("button", "Schlüssel hinzufügen").is_null(); }));
        expect_menu_at_button(window, "button", "Schlüssel hinzufügen", "Ed25519 erzeugen", "menu-key-add-" + theme);

        // The server's header: "Weitere Bereiche" and "Mehr".
        ASSERT_TRUE(eventually([&] { return !window.node_starting("row", "Server öffnen, web2").is_null(); }));
        window.click_node(window.node_starting("row", "Server öffnen, web2"));
        ASSERT_TRUE(window.shows("heading", "web2"));
        expect_menu_at_button(window, "tab", "Weitere Bereiche", "KI-Freigaben", "menu-more-sections-" + theme);
        expect_menu_at_button(window, "button", "Mehr", "Archivieren", "menu-server-more-" + theme);

        // The archive confirmation: the whole warning inside the dialog, then ticked.
        const std::string warning = "Dokumentation und Zugänge bleiben erhalten. KI-Freigaben werden widerrufen.";
        ASSERT_TRUE(
            window.click_until("button", "Mehr", [&] { return !window.node("menuitem", "Archivieren").is_null(); }));
        ASSERT_TRUE(
            window.click_until("menuitem", "Archivieren", [&] { return !window.node("checkbox", warning).is_null(); }));
        EXPECT_TRUE(rect_within(window.node("checkbox", warning), window.node("dialog", "form")))
            << window.node("checkbox", warning).dump() << " " << window.node("dialog", "form").dump();
        ASSERT_TRUE(window.click_until(
            "checkbox", warning, [&] { return window.node("checkbox", warning).value("checked", false) == true; }));
        EXPECT_TRUE(window.enabled("button", "Bestätigen"));
        keep_screenshot("confirm-archive-" + theme);
        window.key("Escape");
        ASSERT_TRUE(eventually([&] { return window.node("dialog", "form").is_null(); }));

        // Escape on the open protocol drop-down closes the drop-down; the form keeps
        // what was typed. A second Escape closes the form.
        ASSERT_TRUE(window.click_until("button", "Bearbeiten",
                                       [&] { return !window.node("textbox", "Servername").is_null(); }));
        ASSERT_TRUE(window.click_until("textbox", "Servername", [&] { return window.focus_is("form-field/name"); }));
        window.key("End");
        window.type("neu");
        ASSERT_TRUE(eventually([&] { return window.node("textbox", "Servername").value("value", "") == "web2neu"; }));
        ASSERT_TRUE(
            window.click_until("combobox", "Protokoll", [&] { return !window.node("menuitem", "RDP").is_null(); }));
        keep_screenshot("escape-dropdown-open-" + theme);
        window.key("Escape");
        ASSERT_TRUE(eventually([&] { return window.node("menuitem", "RDP").is_null(); }));
        ASSERT_FALSE(eventually([&] { return window.node("dialog", "form").is_null(); }, 1));
        EXPECT_EQ(window.node("textbox", "Servername").value("value", ""), "web2neu");
        keep_screenshot("escape-dropdown-closed-" + theme);
        window.key("Escape");
        ASSERT_TRUE(eventually([&] { return window.node("dialog", "form").is_null(); }));
        EXPECT_TRUE(window.app().close_and_wait());
    }
}

}  // namespace
}  // namespace trelvik::testing
