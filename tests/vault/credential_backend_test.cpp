// The password manager against the real backend in a private folder: the App
// runs headless with a clock and a clipboard of the test's own, so the reveal's
// 15 s and the clipboard's 30 s pass without waiting.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../app/app_fixture.hpp"
#include "link/backend_process.hpp"
#include "platform/toolkit_state.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/peers_required.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::testing {
namespace {

class CredentialThroughBackend : public ::testing::Test {
protected:
    test::TempDir folder;
    FakeClock clock;
    FakeClipboard clipboard;
    std::unique_ptr<App> app;
    std::unique_ptr<HeadlessGui> gui;

    void SetUp() override {
        const std::string backend = std::string(TRELVIK_BUILD_DIR) + "/Trelvik.Backend";
        TRELVIK_REQUIRE_PEER(std::filesystem::exists(backend), "no backend built");
        setenv("TRELVIK_SCRYPT_LOG_N", "10", 1);
        setenv("TRELVIK_SESSION_WATCH", "", 1);
        AppServices services;
        services.data_dir = folder.path() / "app";
        services.clock = &clock;
        services.clipboard = &clipboard;
        const BackendLaunch launch{backend, (folder.path() / "store").string()};
        services.spawn_backend = [launch] { return spawn_backend([] {}, launch); };
        gui = std::make_unique<HeadlessGui>();
        app = std::make_unique<App>(std::move(services));
        app->view_table = program_views();  // as run_app hands them in
        install_look(app->look);
    }
    void TearDown() override {
        app.reset();
        gui.reset();
    }

    // Runs frames until the condition holds; the backend answers on its own time.
    template <typename F>
    bool frames_until(F ready) {
        return test::wait_until(
            test::deadline_in(std::chrono::seconds(30)),
            [&] {
                gui->frame(*app);
                return ready();
            },
            std::chrono::milliseconds(5));
    }
    // A dialog that just opened fits its height over its first frames; clicks
    // wait until it stands still.
    void settle() {
        for (int i = 0; i < 4; ++i) gui->frame(*app);
    }
    bool idle() const { return app->conn.in_flight.empty(); }
    FormField* form_field(const std::string& key) {
        if (!app->dialogs.form) return nullptr;
        for (FormField& field : app->dialogs.form->fields)
            if (field.key == key) return &field;
        return nullptr;
    }
};

TEST_F(CredentialThroughBackend, SavedThroughTheFormThenRevealedAndCopiedUnderTheGuards) {
    ASSERT_TRUE(frames_until([&] { return app->status.contains("workspace"); })) << app->error_message;
    app->dispatch_request("unlock", {{"create", true}, {"password", "korrekt-pferd-batterie"}});
    ASSERT_TRUE(frames_until([&] { return app->unlocked && idle(); })) << app->error_message;

    // "Zugang hinzufügen" on the password manager, a generated password.
    app->nav.open(Page::AllCredentials);
    gui->frame(*app);
    ASSERT_TRUE(HeadlessGui::shown("text", "Der Passwortmanager ist leer."));
    gui->click(*app, "Zugang hinzufügen");
    ASSERT_TRUE(app->dialogs.form.has_value());
    settle();
    // The form opened with its first field taking the keyboard; values set straight
    // into the form stand only while no editor holds its own copy.
    end_text_edit();
    form_field("name")->value = "Registry";
    form_field("username")->value = "ci";
    gui->click_node(*app, "button", "Passwort erzeugen");
    settle();
    gui->click(*app, "Neues Passwort ins Formular einsetzen");
    ASSERT_TRUE(frames_until([&] { return form_field("secret") && !form_field("secret")->value.empty(); }));
    const std::string secret = form_field("secret")->value.str();
    EXPECT_EQ(secret.size(), 24u);
    settle();
    gui->click(*app, "Speichern");
    ASSERT_TRUE(frames_until([&] {
        return !app->dialogs.form.has_value() && idle() && app->state()["credentials"].size() == 1;
    })) << app->error_message;
    EXPECT_FALSE(app->state()["credentials"][0].contains("secret")) << "the state never carries a secret";
    const std::string id = app->state()["credentials"][0]["id"];

    // Shown for 15 s.
    gui->frame(*app);
    gui->click_node(*app, "row", "Registry, Passwort, ci");
    gui->click(*app, "Geheimnis anzeigen");
    ASSERT_TRUE(frames_until([&] { return app->secrets.revealed.shown(); })) << app->error_message;
    EXPECT_EQ(app->secrets.revealed.text, secret);
    EXPECT_FALSE(clipboard.text) << "showing does not copy";
    clock.advance(std::chrono::seconds(15));
    gui->frame(*app);
    EXPECT_TRUE(app->secrets.revealed.shown()) << "15 s are not over yet";
    clock.advance(std::chrono::milliseconds(1));
    gui->frame(*app);
    EXPECT_FALSE(app->secrets.revealed.shown());

    // Copied for 30 s; the account copy is plain and leaves the guard alone.
    gui->click_node(*app, "button", "Geheimnis von Registry kopieren");
    ASSERT_TRUE(frames_until([&] { return clipboard.text.has_value() && idle(); })) << app->error_message;
    EXPECT_EQ(clipboard.text, secret);
    EXPECT_EQ(app->info_message, "Geheimnis für 30 Sekunden kopiert.");
    EXPECT_FALSE(app->secrets.revealed.shown()) << "copying does not show";
    clock.advance(std::chrono::seconds(29));
    gui->frame(*app);
    EXPECT_EQ(clipboard.text, secret);
    clock.advance(std::chrono::seconds(1));
    gui->frame(*app);
    EXPECT_EQ(clipboard.text, "");
    EXPECT_FALSE(app->secrets.clipboard_guard.armed());
}

}  // namespace
}  // namespace trelvik::testing
