#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../e2e/window_driver.hpp"

namespace trelvik::testing {
namespace {

class LockScreenWindow : public WindowTest {
protected:
};

const char* kPassphrase = "korrekt-pferd-batterie";

TEST_F(LockScreenWindow, CreatesAStoreThroughTheWindowThenUnlocksItAfterARestart) {
    FakeBackend folder;  // only its private folder: data, access dump
    {
        UserWindow window(folder);
        ASSERT_TRUE(window.open());
        ASSERT_TRUE(window.shows("heading", "Arbeitsbereich einrichten"));
        EXPECT_TRUE(window.shows("text", "Mit dieser Passphrase entsperrst du deinen Bestand."));
        EXPECT_TRUE(window.shows("radio", "System"));
        keep_screenshot("lock-setup");
        window.focus();

        // The first field has the keyboard; Enter with an empty repeat moves on. A tap,
        // not a held key: Enter held past the toolkit's repeat delay would press again
        // in the repeat field and leave it.
        ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
        window.type("zu kurz");
        window.key("Return");
        ASSERT_TRUE(window.has_keyboard("Passphrase wiederholen"));
        window.type("zu kurz");
        window.key("Return");
        ASSERT_TRUE(window.shows("text", "Die Master-Passphrase muss 12 bis 1.024 Zeichen enthalten."));
        keep_screenshot("lock-setup-error");

        // The typed texts stayed: select them and type over them.
        window.click("password", "Master-Passphrase");
        window.key("ctrl+a");
        window.type(kPassphrase);
        window.click("password", "Passphrase wiederholen");
        window.key("ctrl+a");
        window.type(std::string(kPassphrase) + "!");
        window.click("button", "Arbeitsbereich anlegen");
        ASSERT_TRUE(window.shows("text", "Die Passphrasen stimmen nicht überein."));

        window.click("password", "Passphrase wiederholen");
        window.key("ctrl+a");
        window.type(kPassphrase);
        window.click("button", "Arbeitsbereich anlegen");

        // The unlocked frame: the status bar of the new, empty store.
        ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));
        EXPECT_TRUE(window.shows("text", "0 Server · 0 Schlüssel"));
        EXPECT_TRUE(window.node("heading", "Arbeitsbereich einrichten").is_null());
        keep_screenshot("lock-created");
        ASSERT_TRUE(window.app().close_and_wait());
    }
    std::filesystem::remove(folder.dir() / "access.json");  // only the new window's tree counts
    {
        UserWindow window(folder);
        ASSERT_TRUE(window.open());
        ASSERT_TRUE(window.shows("heading", "Arbeitsbereich entsperren"));
        EXPECT_TRUE(window.node("password", "Passphrase wiederholen").is_null());
        EXPECT_TRUE(window.shows("link", "Vorherigen Stand öffnen"));
        keep_screenshot("lock-unlock");
        window.focus();

        ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
        window.type("falsche-passphrase");
        window.key("Return");
        // The backend's refusal shows in the card, which is usable again.
        ASSERT_TRUE(window.shows("text", "Die Master-Passphrase ist falsch."));
        EXPECT_TRUE(eventually([&] { return window.enabled("button", "Entsperren"); }));
        keep_screenshot("lock-unlock-refused");

        // The colour scheme can be changed before unlocking; it is kept for the device.
        window.click("radio", "Hell");
        EXPECT_TRUE(eventually([&] { return window.node("radio", "Hell").value("checked", false); }));
        EXPECT_TRUE(std::filesystem::exists(window.app().data_home() / "TrelvikProNative" / "preferences.json"));
        keep_screenshot("lock-unlock-light");
        EXPECT_TRUE(window.node("text", "Lokaler verschlüsselter Bestand").is_null());

        // The field takes the keyboard back by itself.
        ASSERT_TRUE(window.has_keyboard("Master-Passphrase"));
        window.type(kPassphrase);
        window.key("Return");
        ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));
        ASSERT_TRUE(window.app().close_and_wait());
    }
}

}  // namespace
}  // namespace trelvik::testing
