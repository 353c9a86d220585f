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

TEST_F(Navigation, SelectServerClearsWhatCouldHideItsRow) {
    app->sidebar.search = "db";
    app->sidebar_collection = "Kunden";
    app->sidebar_environment = "prod";
    app->favorites_only = true;
    app->list_searches.key_search = "rsa";
    app->select_server("s2", true, Page::Keys);
    EXPECT_TRUE(app->sidebar.search.empty());
    EXPECT_FALSE(app->sidebar_collection);
    EXPECT_TRUE(app->sidebar_environment.empty());
    EXPECT_FALSE(app->favorites_only);
    EXPECT_TRUE(app->archive_view);
    EXPECT_TRUE(app->list_searches.key_search.empty());
    EXPECT_TRUE(app->sidebar.scroll_to_active);
    EXPECT_EQ(app->selected_server_id, "s2");
    EXPECT_EQ(app->page, Page::Keys);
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
        unlock();
        app->page = c.from;
        app->selected_server_id = "s1";
        app->enter_ssh_console();
        EXPECT_EQ(app->page, Page::SshConsole);
        app->selected_server_id = "s2";
        if (c.deleted) app->state["servers"].erase(0);
        app->navigate_back();
        EXPECT_EQ(app->page, c.lands);
        EXPECT_EQ(app->selected_server_id, c.selected);
        EXPECT_FALSE(app->previous_server);
    }
}

TEST_F(Navigation, BackWithoutARememberedPlaceStaysOnOverview) {
    app->page = Page::SshConsole;
    app->navigate_back();
    EXPECT_EQ(app->page, Page::Overview);
}

TEST_F(Navigation, EnteringFromALiveSessionPageKeepsThePlaceRememberedBefore) {
    app->page = Page::AllKeys;
    app->selected_server_id = "s1";
    app->enter_ssh_console();
    app->page = Page::VncViewer;
    app->selected_server_id = "s2";
    app->enter_ssh_console();
    EXPECT_EQ(app->previous_page, Page::AllKeys);
    EXPECT_EQ(app->previous_server, "s1");
}

TEST_F(Navigation, LiveSessionServer) {
    app->ssh.server_id = "s1";
    app->ssh.session_id = "opening";
    app->page = Page::SshConsole;
    app->selected_server_id = "s1";
    EXPECT_TRUE(app->is_live_session_server());
    app->selected_server_id = "s2";
    EXPECT_FALSE(app->is_live_session_server());
    app->page = Page::VncViewer;
    app->vnc.server_id = "s2";
    EXPECT_FALSE(app->is_live_session_server());  // VNC still opening
    app->vnc.connected = true;
    EXPECT_TRUE(app->is_live_session_server());
    app->page = Page::Overview;
    EXPECT_FALSE(app->is_live_session_server());
}

}  // namespace
}  // namespace trelvik::testing
