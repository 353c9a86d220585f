// Palette commands, the lock and the store switch on a whole App, and what a
// state reset keeps.
#include <gtest/gtest.h>

#include "app/palette.hpp"
#include "app/workspace_switch.hpp"
#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

class NavigationCommands : public AppFixture {};

// Gives "<missing>" and not an empty string when no field has the key, so that the check for an
// empty "name" fails if the field itself is gone.
std::string field_value(const Form& form, std::string_view key) {
    for (const FormField& field : form.fields)
        if (field.key == key) return std::string(field.value.view());
    return "<missing>";
}

TEST_F(NavigationCommands, PaletteNewServerOpensAFreshFormWhosePayloadSaves) {
    unlock();
    app->nav.select("s1");  // a selection must not leak into the new server
    app->run_command_target({CommandTargetKind::NewServer, 0, 0, {}});
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "Server hinzufügen");
    EXPECT_EQ(app->dialogs.form->action, "save-server");
    EXPECT_EQ(field_value(*app->dialogs.form, "port"), "22");
    EXPECT_EQ(field_value(*app->dialogs.form, "protocol"), "SSH");
    EXPECT_EQ(field_value(*app->dialogs.form, "project"), "Meine Server");
    EXPECT_EQ(field_value(*app->dialogs.form, "name"), "");

    // Only name and host are filled in here, so the port and the protocol in the payload come from
    // what the form opened with.
    for (FormField& field : app->dialogs.form->fields) {
        if (field.key == "name") field.value = "web-01";
        if (field.key == "host") field.value = "10.0.0.5";
    }
    // payload() turns field texts into typed params: the port is the text "22" in the form and the
    // number 22 in the result.
    const FormPayload payload = app->dialogs.form->payload();
    ASSERT_TRUE(payload.ok()) << payload.error;
    const json server = payload.params->at("server");
    EXPECT_EQ(server.at("port"), 22);
    EXPECT_EQ(server.at("protocol"), "SSH");
    EXPECT_EQ(server.at("name"), "web-01");
    EXPECT_FALSE(server.contains("id"));
}

TEST_F(NavigationCommands, ResetKeepsTheSidebarWidthAndTheChosenCollection) {
    unlock();
    app->views.sidebar.width = 333;
    app->views.sidebar.search = "alp";
    app->views.sidebar.collapsed.insert("Kunde A");
    // Both flags are true, so that a reset turning either of them off would show.
    app->views.collection_view = {"Kunde A", "suche", true, true};
    app->reset_state(false);
    EXPECT_FLOAT_EQ(app->views.sidebar.width, 333);
    EXPECT_TRUE(app->views.sidebar.search.empty());
    EXPECT_TRUE(app->views.sidebar.collapsed.empty());
    EXPECT_EQ(app->views.collection_view.collection, "Kunde A");
    EXPECT_TRUE(app->views.collection_view.only_open_sessions);
    EXPECT_TRUE(app->views.collection_view.descending);
    EXPECT_TRUE(app->views.collection_view.search.empty());  // a list page's search text goes
}

TEST_F(NavigationCommands, LockEndsTheSessionFirstAndSendsLockWhateverFollows) {
    unlock();
    app->secrets.passphrase = "geheim-geheim-1";
    app->secrets.passphrase_repeat = "geheim-geheim-1";
    app->nav.open_for_server("s1", Page::Templates);
    // No reply is pushed or drained here, so the cleared passphrases, the home page and the empty
    // selection must come from the call itself and not from the backend's answer.
    lock_application(*app);
    EXPECT_FALSE(app->unlocked);
    EXPECT_EQ(app->nav.page(), Page::Home);
    EXPECT_TRUE(app->secrets.passphrase.view().empty());
    EXPECT_TRUE(app->secrets.passphrase_repeat.view().empty());
    EXPECT_TRUE(app->nav.selected_server_id().empty());
    EXPECT_EQ(take_sent(), std::vector<std::string>{"lock"});
}

TEST_F(NavigationCommands, StoreSwitchResetsAndAsksTheBackendUnlessADialogIsOpen) {
    unlock();
    open_form();
    // The form opened above stands in the way. A refused switch may leave neither a request nor
    // the switching flag behind.
    select_workspace(*app, "team-1", false);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_FALSE(app->conn.workspace_switching);

    app->dialogs.close_form();
    // Empties the log, so that the check below sees only what the second call sends.
    take_sent();
    const std::uint64_t generation = app->conn.generation;
    select_workspace(*app, "team-1", false);
    EXPECT_TRUE(app->conn.workspace_switching);
    EXPECT_GT(app->conn.generation, generation);
    ASSERT_EQ(sent_methods(), std::vector<std::string>{"team-select"});
    EXPECT_EQ(last_sent().args, (json{{"id", "team-1"}, {"offline", false}}));
}

TEST_F(NavigationCommands, EveryNewStateDropsThePaletteCache) {
    unlock();
    // Builds the cache from the two servers of the unlocked state. The snapshot below brings a
    // third, so a cache that outlived it would go on listing two; it must be dropped on arrival,
    // and the next refresh then finds 3.
    refresh_palette_cache(app->dialogs.palette, app->state(), "", false, false);
    ASSERT_EQ(app->dialogs.palette.cache->servers.size(), 2u);
    json next = sample_state();
    next["servers"].push_back({{"id", "s3"}, {"name", "gamma"}});
    push_ok("snapshot", next);
    drain();
    EXPECT_FALSE(app->dialogs.palette.cache);
    refresh_palette_cache(app->dialogs.palette, app->state(), "", false, false);
    EXPECT_EQ(app->dialogs.palette.cache->servers.size(), 3u);
}

}  // namespace
}  // namespace trelvik::testing
