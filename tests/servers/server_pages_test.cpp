// The server pages in headless frames: what the start page's actions do, the
// collection page's keyboard, and the header's actions in a read-only store.
#include <gtest/gtest.h>

#include "../shell/dialog_test_support.hpp"

namespace trelvik::testing {
namespace {

// Three servers of one project: s1 with SSH and a reminder, s2 with RDP, s3 archived, so counts of
// active servers come to 2. The ids run against the natural order of the names (s1 is srv10, s2 is
// srv2), which lets a test tell sorting by name from the order of the input.
json pages_state(bool read_only = false) {
    json context = {{"id", "local"}, {"revision", 7}};
    if (read_only) context["readOnly"] = true;
    json state = sample_state(context);
    state["servers"] = {
        {{"id", "s1"},
         {"name", "srv10"},
         {"host", "10.0.0.10"},
         {"project", "web"},
         {"protocol", "SSH"},
         {"reminders", {{{"id", "r1"}, {"title", "Patchen"}, {"due", "2026-01-01"}}}}},
        {{"id", "s2"}, {"name", "srv2"}, {"host", "10.0.0.2"}, {"project", "web"}, {"protocol", "RDP"}},
        {{"id", "s3"}, {"name", "old"}, {"host", "10.0.0.3"}, {"project", "web"}, {"archived", true}},
    };
    return state;
}

// Runs the pages on the headless dialog fixture. A test calls open() with a state, picks a page
// through app->nav, and then draws or clicks; open() itself chooses no page.
class ServerPages : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        ImGuiIO& io = ImGui::GetIO();
        // ImGui's KeyMap says which entry of its key array stands for a named key. Here the
        // entries are GLFW codes, so a press under GLFW_KEY_ENTER counts as ImGuiKey_Enter.
        io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
        io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    }
    // A button of the page (the sidebar has its own "Server hinzufügen").
    static bool page_button(const std::string& label) {
        // Compares the node's id, not its accessible name, because the name alone does not tell
        // the two buttons apart.
        for (const AccessNode& node : access_tree().nodes())
            if (node.role == "button" && node.id == label) return true;
        return false;
    }
    void open(json state) {
        unlock(std::move(state));
        quiet_status();
    }
};

TEST_F(ServerPages, HomeActions) {
    open(pages_state());
    app->nav.open(Page::Home);
    show();
    EXPECT_TRUE(shown("text", "2 aktive Server"));
    EXPECT_TRUE(page_button("Server hinzufügen"));

    // A filter is planted first so that the empty search afterwards proves the link cleared it.
    app->views.sidebar.search = "xyz";
    click("link", "Patchen, Wartung für srv10 öffnen");
    EXPECT_EQ(app->nav.page(), Page::Maintenance);
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
    EXPECT_TRUE(app->views.sidebar.search.empty());  // as selecting a server does

    app->nav.open(Page::Home);
    app->views.maintenance_filter.query = "alt";
    click("link", "Alle Termine");
    EXPECT_EQ(app->nav.page(), Page::AllReminders);
    EXPECT_TRUE(app->views.maintenance_filter.query.empty());

    app->nav.open(Page::Home);
    app->nav.show_favorites_only(true);
    click("button", "Server suchen");
    EXPECT_FALSE(app->nav.favorites_only());
    EXPECT_TRUE(app->views.sidebar.focus_search_request || app->views.sidebar_shown);

    click("button", "Server hinzufügen");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "Server hinzufügen");
}

TEST_F(ServerPages, ReadOnlyStoreHidesWritesButKeepsConnecting) {
    open(pages_state(true));
    app->nav.open(Page::Home);
    show();
    EXPECT_TRUE(shown("button", "Server suchen"));
    EXPECT_FALSE(page_button("Server hinzufügen"));

    app->nav.open_for_server("s2", Page::Overview);
    show();
    ASSERT_TRUE(shown("button", "Bearbeiten"));
    // On the server page this write action stays in view but disabled, while the start page leaves
    // its own out. The check with shown() comes first because the result of find() is
    // dereferenced.
    EXPECT_FALSE(find("button", "Bearbeiten")->enabled);
    // An RDP server has no SSH action, and "VNC öffnen" stays usable.
    EXPECT_FALSE(shown("button", "SSH verbinden"));
    ASSERT_TRUE(shown("button", "VNC öffnen"));
    EXPECT_TRUE(find("button", "VNC öffnen")->enabled);
    click("button", "Mehr");
    ASSERT_TRUE(shown("menuitem", "Zu Favoriten hinzufügen"));
    EXPECT_FALSE(find("menuitem", "Zu Favoriten hinzufügen")->enabled);
    EXPECT_FALSE(find("menuitem", "Archivieren")->enabled);
    // Copying the address and exporting leave the store unchanged, so both stay enabled.
    EXPECT_TRUE(find("menuitem", "Adresse kopieren")->enabled);
    EXPECT_TRUE(find("menuitem", "Server verschlüsselt exportieren")->enabled);
}

TEST_F(ServerPages, CollectionEnterOpensTheFirstRowAndClicksOpenTheirServer) {
    open(pages_state());
    app->nav.open(Page::Collection);
    app->views.collection_view.collection = "web";
    show();
    EXPECT_TRUE(shown("text", "2 Server"));
    // The state sets no environment, so nothing stands between "Umgebung " and the comma; the
    // blank belongs to the label.
    EXPECT_TRUE(shown("row", "srv2, Host 10.0.0.2, Umgebung , Sitzung keine offen"));

    // The click puts the focus in the search box and nothing is typed, so Enter acts on the
    // unfiltered list, whose first row is srv2.
    click("textbox", "Sammlung nach Name, Adresse oder Rolle durchsuchen");
    press_key(GLFW_KEY_ENTER);
    show();
    EXPECT_EQ(app->nav.page(), Page::Overview);
    EXPECT_EQ(app->nav.selected_server_id(), "s2");  // natural order: srv2 before srv10

    app->nav.open(Page::Collection);
    click("row", "srv10, Host 10.0.0.10, Umgebung , Sitzung keine offen");
    EXPECT_EQ(app->nav.page(), Page::Overview);
    EXPECT_EQ(app->nav.selected_server_id(), "s1");

    app->nav.open(Page::Collection);
    // No server has an open session, so this filter leaves 0 rows. The total stays 2: it leaves
    // out the archived s3 but still counts the filtered rows.
    app->views.collection_view.only_open_sessions = true;
    show();
    EXPECT_TRUE(shown("text", "Keine passenden Server in dieser Sammlung."));
    EXPECT_TRUE(shown("text", "0 von 2 Servern"));
}

TEST_F(ServerPages, FavoriteAndArchiveFromTheMoreMenu) {
    open(pages_state());
    app->nav.open_for_server("s1", Page::Overview);
    click("button", "Mehr");
    click("menuitem", "Zu Favoriten hinzufügen");
    // Marking a favorite sends its request straight from the menu; archiving, further down, is
    // expected to open a form first.
    const BackendRequest* request = sent("favorite");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->args["id"], "s1");
    click("button", "Mehr");
    click("menuitem", "Archivieren");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "Serverarchiv ändern");
}

}  // namespace
}  // namespace trelvik::testing
