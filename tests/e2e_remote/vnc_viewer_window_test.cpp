// The VNC viewer in the real window against a VNC desktop on its own display
// (x11vnc on Xvfb, with a probe window that records what reaches it): the
// password typed on the page, the desktop shown, a click and keys carried to the
// remote side, and closing the session.
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e_remote/remote_window.hpp"
#include "tests/support/peers_required.hpp"

namespace trelvik::testing {
namespace {

const char* kVncPassword = "vnc-pass";

class VncViewerWindow : public RemoteWindow {
protected:
    void SetUp() override {
        RemoteWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TRELVIK_REQUIRE_PEER(std::filesystem::exists("/usr/bin/x11vnc"), "no x11vnc (scripts/setup installs it)");
    }
};

TEST_F(VncViewerWindow, ShowsTheDesktopAndCarriesAClickAndKeys) {
    TempDir peer;
    VncDesktop desktop(peer.path(), kVncPassword);
    {
        BackendProcess backend({data_folder(), {}, RLIM_INFINITY, {}});
        create_store(backend, kPassphrase);
        const json id = backend.result(
            "save-server",
            stamped(backend,
                    {{"server", {{"name", "desk"}, {"host", "127.0.0.1"}, {"port", 22}, {"protocol", "SSH"}}}}));
        backend.result("save-vnc-profile", stamped(backend, {{"id", id},
                                                             {"profile",
                                                              {{"transport", "direct"},
                                                               {"host", "127.0.0.1"},
                                                               {"port", desktop.port()},
                                                               {"gatewayId", ""},
                                                               {"credentialId", ""}}}}));
        backend.finish();
    }

    UserWindow window(folder);
    ASSERT_TRUE(window.open());
    ASSERT_NO_FATAL_FAILURE(unlock_and_run(window, "desk", "VNC öffnen"));

    // The connect view: the profile's summary and the password field.
    ASSERT_TRUE(window.shows("text", "127.0.0.1:" + std::to_string(desktop.port()) + " · Direkt"));
    ASSERT_TRUE(window.shows("password", "VNC-Passwort (falls erforderlich)"));
    window.click_node(window.node("password", "VNC-Passwort (falls erforderlich)"));
    ASSERT_TRUE(window.focus_is("vnc-password"));
    window.type(kVncPassword);
    keep_screenshot("vnc-connect");
    window.click("button", "VNC verbinden");

    ASSERT_TRUE(window.shows("image", "Entfernter Desktop", 30));
    EXPECT_TRUE(window.shows("text", "Verbunden"));
    const trelvik::Json image = window.node("image", "Entfernter Desktop");
    EXPECT_EQ(image.value("value", ""), "640x480");
    keep_screenshot("vnc-desktop");

    // A click inside the probe window, at a known place of the remote desktop.
    const auto& r = image["rect"];
    const double scale = r[2].get<double>() / VncDesktop::kWidth;
    const int remote_x = VncDesktop::kProbeX + 50, remote_y = VncDesktop::kProbeY + 60;
    const int x = static_cast<int>(r[0].get<double>() + (remote_x + 0.5) * scale);
    const int y = static_cast<int>(r[1].get<double>() + (remote_y + 0.5) * scale);
    run_command("xdotool mousemove --window " + window.id() + " " + std::to_string(x) + " " + std::to_string(y) +
                " click 1");
    ASSERT_TRUE(desktop.wait_for_events("button 1 up", std::chrono::seconds(20))) << desktop.events();
    EXPECT_NE(desktop.events().find("button 1 down"), std::string::npos);
    ASSERT_TRUE(window.focus_is("vnc-desktop"));

    // Typed text and a key of the table reach the remote side.
    window.type("ab");
    window.key("Return");
    ASSERT_TRUE(desktop.wait_for_events("key 65293 up", std::chrono::seconds(20))) << desktop.events();
    const std::string events = desktop.events();
    std::size_t at = 0;
    for (const std::string e : {"key 97 down", "key 97 up", "key 98 down", "key 98 up", "key 65293 down"}) {
        const std::size_t found = events.find(e, at);
        ASSERT_NE(found, std::string::npos) << e << " missing or out of order in:\n" << events;
        at = found;
    }

    // "Trennen" ends the session and leaves the viewer.
    window.click("button", "Trennen");
    EXPECT_TRUE(eventually([&] {
        return window.node("image", "Entfernter Desktop").is_null() && window.node("button", "Trennen").is_null();
    }));
    ASSERT_TRUE(window.app().close_and_wait());
}

}  // namespace
}  // namespace trelvik::testing
