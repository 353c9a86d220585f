/*
 * Checks how the App moves between pages and servers on an unlocked store of sample servers.
 * Selecting a server, entering a live session page, going back and changing session fields all act
 * on the same navigation state, which the tests then read back. Going back depends on order:
 * open_for_server() sets the place, enter_live_session() remembers it, and navigate_back() uses it
 * up.
 */
#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

class Navigation : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        unlock();
    }
};

// Each filter set first could keep the row of s2 out of the sidebar, so one select_server() call
// has to drop them all. It also empties the key search, because the page it opens is the key list.
TEST_F(Navigation, SelectServerClearsWhatCouldHideItsRow) {
    app->views.sidebar.search = "db";
    app->nav.filter_collection("Kunden");
    app->nav.filter_environment("prod");
    app->nav.show_favorites_only(true);
    app->views.list_searches.key_search = "rsa";
    app->select_server("s2", true, Page::Keys);
    EXPECT_TRUE(app->views.sidebar.search.empty());
    EXPECT_FALSE(app->nav.sidebar_collection());
    EXPECT_TRUE(app->nav.sidebar_environment().empty());
    EXPECT_FALSE(app->nav.favorites_only());
    EXPECT_TRUE(app->nav.archive_view());
    EXPECT_TRUE(app->views.list_searches.key_search.empty());
    EXPECT_TRUE(app->views.sidebar.scroll_to_active);
    EXPECT_EQ(app->nav.selected_server_id(), "s2");
    EXPECT_EQ(app->nav.page(), Page::Keys);
}

TEST_F(Navigation, BackFromTheConsoleTable) {
    struct Case {
        const char* name;
        Page from;
        bool deleted;
        Page lands;
        std::string selected;
    };
    const Case cases[] = {
        {"server tab, server still there", Page::Overview, false, Page::Overview, "s1"},
        {"other tab, server still there", Page::Git, false, Page::Git, "s1"},
        {"server tab, server deleted", Page::Git, true, Page::Overview, "s2"},
        {"global page, server deleted", Page::AllCredentials, true, Page::AllCredentials, "s2"},
        {"home page, server deleted", Page::Home, true, Page::Home, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row that deletes a server leaves s1 gone, and the next row opens s1 again, so the
        // sample state has to be loaded anew each round.
        unlock();
        app->nav.open_for_server("s1", c.from);
        app->nav.enter_live_session(Page::SshConsole);
        EXPECT_EQ(app->nav.page(), Page::SshConsole);
        // Selecting s2 in between tells a restored s1 apart from a selection that was merely left
        // alone.
        app->nav.select("s2");
        // Index 0 is s1, the remembered server. With it gone, a server tab such as Git falls back
        // to Overview and s2 stays selected, while a global page is still returned to.
        if (c.deleted) edit_state(*app, [](json& s) { s["servers"].erase(0); });
        app->navigate_back();
        EXPECT_EQ(app->nav.page(), c.lands);
        EXPECT_EQ(app->nav.selected_server_id(), c.selected);
        EXPECT_FALSE(app->nav.previous_server());
    }
}

TEST_F(Navigation, BackWithoutARememberedPlaceStaysOnOverview) {
    app->nav.open(Page::SshConsole);
    app->navigate_back();
    EXPECT_EQ(app->nav.page(), Page::Overview);
}

// If the second entry overwrote the memory, going back would lead to the VNC page instead of
// AllKeys with s1.
TEST_F(Navigation, EnteringFromALiveSessionPageKeepsThePlaceRememberedBefore) {
    app->nav.open_for_server("s1", Page::AllKeys);
    app->nav.enter_live_session(Page::SshConsole);
    app->nav.open_for_server("s2", Page::VncViewer);
    app->nav.enter_live_session(Page::SshConsole);
    EXPECT_EQ(app->nav.previous_page(), Page::AllKeys);
    EXPECT_EQ(app->nav.previous_server(), "s1");
}

TEST_F(Navigation, LiveSessionServer) {
    app->sessions.ssh.server_id = "s1";
    // For SSH a session id is enough, with connected left unset; VNC below counts only once
    // connected is true.
    app->sessions.ssh.session_id = "opening";
    app->nav.open_for_server("s1", Page::SshConsole);
    EXPECT_TRUE(app->is_live_session_server());
    app->nav.select("s2");
    EXPECT_FALSE(app->is_live_session_server());
    app->nav.open(Page::VncViewer);
    app->sessions.vnc.server_id = "s2";
    EXPECT_FALSE(app->is_live_session_server());  // VNC still opening
    app->sessions.vnc.connected = true;
    EXPECT_TRUE(app->is_live_session_server());
    app->nav.open(Page::Overview);
    EXPECT_FALSE(app->is_live_session_server());
}

}  // namespace
}  // namespace trelvik::testing
