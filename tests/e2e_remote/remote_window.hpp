// What the remote-session window tests share: a display of their own, the
// unlocked window, the server chosen in the directory and a command run from
// the palette.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/backend/remote/support/peers.hpp"
#include "tests/backend/remote/support/remote_steps.hpp"
#include "tests/e2e/window_driver.hpp"
#include "tests/support/peers_required.hpp"

namespace trelvik::testing {

inline const char* kPassphrase = "korrekt-pferd-batterie";

class RemoteWindow : public ::testing::Test {
protected:
    std::optional<PrivateDisplay> display;
    FakeBackend folder;  // only its private folder: data, access dump
    void SetUp() override {
        TRELVIK_REQUIRE_PEER(std::getenv("DISPLAY") != nullptr, "no X display (scripts/test starts one)");
        TRELVIK_REQUIRE_PEER(std::filesystem::exists(backend_program()), "no backend built");
        TRELVIK_REQUIRE_PEER(std::filesystem::exists("/usr/sbin/sshd"), "no sshd (scripts/setup installs it)");
        display.emplace();
    }
    // The store's folder as the window's backend finds it.
    std::filesystem::path data_folder() const {
        const std::filesystem::path data = folder.dir() / "data" / "TrelvikProNative";
        std::filesystem::create_directories(data);
        return data;
    }
};

// Unlocks the store, selects the server in the directory and runs `command` from
// the command palette.
inline void unlock_and_run(UserWindow& window, const std::string& server, const std::string& command) {
    ASSERT_TRUE(window.unlock(kPassphrase));
    ASSERT_TRUE(window.shows("text", "Lokaler verschlüsselter Bestand"));
    const std::string row = "Server öffnen, " + server;
    ASSERT_TRUE(eventually([&] { return window.node_starting("row", row).is_object(); }));
    window.click_node(window.node_starting("row", row));
    window.key("ctrl+shift+p");
    ASSERT_TRUE(window.shows("textbox", "Server, Bereich oder Aktion suchen"));
    window.type(command);
    ASSERT_TRUE(eventually([&] { return window.node_starting("option", command).is_object(); }));
    window.key("Return");
}

}  // namespace trelvik::testing
