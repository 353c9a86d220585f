/*
 * Checks the server directory in the sidebar on two levels. The first tests call the text
 * functions and the arrow-key walk on a ServerList built in memory. The later ones give an App a
 * snapshot of servers, draw it in a headless window and read the result from the access tree,
 * where a row's id is a prefix plus the server id. Mouse and keys are written into ImGui's IO and
 * take effect when a frame is drawn, so frames must run between an input and its check.
 */
#include "navigation/sidebar.hpp"
#include "app/server_directory.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "../app/app_fixture.hpp"

namespace trelvik {
namespace {

using json = trelvik::Json;
using testing::AppFixture;
using testing::HeadlessGui;

// --- texts and the arrow-key walk -----------------------------------------------------

TEST(SidebarTexts, CountLine) {
    // Without filters the line names the visible count and the view. With filters it sets visible
    // against mode, and the noun follows the second number: 0 von 1 Server, but 2 von 12 Servern.
    const struct {
        bool filters;
        std::uint64_t visible, mode;
        bool archive;
        const char* expected;
    } cases[] = {
        {false, 1, 1, false, "1 aktiver Server"},    {false, 5, 5, false, "5 aktive Server"},
        {false, 3, 3, true, "3 archivierte Server"}, {false, 1, 1, true, "1 archivierter Server"},
        {true, 2, 12, false, "2 von 12 Servern"},    {true, 0, 1, false, "0 von 1 Server"},
        {false, 0, 0, false, "0 aktive Server"},
    };
    for (const auto& c : cases) EXPECT_EQ(server_count_line(c.filters, c.visible, c.mode, c.archive), c.expected);
}

TEST(SidebarTexts, ActiveFilterLine) {
    EXPECT_EQ(active_filter_text(false, std::nullopt, ""), "");
    // An empty string picks the servers without a collection and gets a text of its own, while
    // nullopt means no collection filter and adds nothing.
    EXPECT_EQ(active_filter_text(true, std::string(""), "prod"), "Favoriten · Sammlung Ohne Sammlung · Umgebung prod");
    EXPECT_EQ(active_filter_text(false, std::string("Kunde"), ""), "Sammlung Kunde");
}

// Builds a list without an App. The order matters: filter decides which entries are visible, and
// rebuild_rows then makes headers and server rows from those, leaving out the servers of collapsed
// groups.
ServerList grouped(const json& servers, const CollapsedSet& collapsed = {}) {
    ServerList list = ServerList::from_servers(state_servers({{"servers", servers}}));
    list.filter("", std::nullopt, "", false, false);
    list.rebuild_rows(collapsed);
    return list;
}

TEST(SidebarTexts, EmptyListTexts) {
    EXPECT_EQ(empty_list_text(grouped(json::array()), false), "Dieser Bestand enthält noch keine Server.");
    const ServerList archived = grouped(json::array({{{"id", "a"}, {"archived", true}}}));
    EXPECT_EQ(empty_list_text(archived, false), "Alle Server sind archiviert.");
    // The second argument is the archive view. There the archived server does belong to the view,
    // so the reason given is the selection and not an empty archive.
    EXPECT_EQ(empty_list_text(archived, true), "Keine Server passen zur aktuellen Auswahl.");
    const ServerList active = grouped(json::array({{{"id", "a"}}}));
    EXPECT_EQ(empty_list_text(active, true), "Das Archiv ist leer.");
}

TEST(SidebarKeyboard, SelectionTarget) {
    // Rows: 0 H"", 1 s0, 2 H"A" (collapsed: a1, a2), 3 H"B", 4 b1, 5 b2
    const ServerList list = grouped(json::array({{{"id", "s0"}, {"name", "s0"}},
                                                 {{"id", "a1"}, {"name", "a1"}, {"project", "A"}},
                                                 {{"id", "a2"}, {"name", "a2"}, {"project", "A"}},
                                                 {{"id", "b1"}, {"name", "b1"}, {"project", "B"}},
                                                 {{"id", "b2"}, {"name", "b2"}, {"project", "B"}}}),
                                    {"A"});
    // Guards the row numbers used below: three headers and three servers make six, as a1 and a2
    // have no rows while A is collapsed.
    ASSERT_EQ(list.rows.size(), 6u);
    using Row = std::optional<std::uint64_t>;
    // Rows are stepped through with headers left out: Down from 1 passes headers 2 and 3 and lands
    // on 4. At either end the row stays where it is. Without a current row Down starts at the
    // first server and Up at the last. Enter keeps a server row, but from a header or from nothing
    // it takes the first server, row 1.
    const struct {
        Row current;
        SelectionKey key;
        Row expected;
    } cases[] = {
        {std::nullopt, SelectionKey::Down, 1},
        {std::nullopt, SelectionKey::Up, 5},
        {1, SelectionKey::Down, 4},
        {4, SelectionKey::Up, 1},
        {5, SelectionKey::Down, 5},
        {1, SelectionKey::Up, 1},
        {2, SelectionKey::Down, 4},  // a server of the collapsed group sits at its header
        {2, SelectionKey::Up, 1},
        {std::nullopt, SelectionKey::Enter, 1},
        {4, SelectionKey::Enter, 4},
        {2, SelectionKey::Enter, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selection_target(list, c.current, c.key), c.expected)
            << (c.current ? std::to_string(*c.current) : "none") << " key " << static_cast<int>(c.key);
    // A header with nothing beyond it in that direction selects nothing.
    const ServerList only_header = grouped(json::array({{{"id", "a1"}, {"project", "A"}}}), {"A"});
    EXPECT_EQ(selection_target(only_header, 0, SelectionKey::Down), std::nullopt);
    EXPECT_EQ(selection_target(only_header, std::nullopt, SelectionKey::Enter), std::nullopt);
}

// --- the panel in a headless window ------------------------------------------------------

json store(json servers) { return {{"context", {{"id", "local"}, {"revision", 7}}}, {"servers", std::move(servers)}}; }

// The mix that most panel tests count on: s1 and s2 have no project and share the group with the
// empty name, w1 is alone in Web with environment prod, and old shows up in the archive view
// alone.
json four_servers() {
    return store(json::array({{{"id", "s1"}, {"name", "alpha"}, {"host", "10.0.0.1"}},
                              {{"id", "s2"}, {"name", "beta"}, {"host", "10.0.0.2"}},
                              {{"id", "w1"}, {"name", "web1"}, {"project", "Web"}, {"environment", "prod"}},
                              {{"id", "old"}, {"name", "old"}, {"archived", true}}}));
}

// Draws the App in a headless window and acts on it by node id. A test unlocks a snapshot, calls
// frames so that the tree has nodes, and then uses click or press, which draw the frames they need
// themselves.
class Sidebar : public AppFixture {
protected:
    HeadlessGui gui;

    void SetUp() override {
        AppFixture::SetUp();
        ImGuiIO& io = ImGui::GetIO();
        // ImGui has keyboard navigation off by default, and without it no row or header could take
        // the keyboard.
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // ImGui finds its navigation keys through KeyMap. With these entries press can set
        // KeysDown by GLFW code and still be understood as an arrow or Enter.
        io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
        io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
        io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
        io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
        io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    }

    // Two frames by default, so that a change made while drawing the first is seen in the tree of
    // the second.
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) gui.frame(*app);
    }

    // Returns null when the tree has no such node, which tests use to check that something is not
    // shown. Look the node up again after drawing instead of keeping the pointer.
    const AccessNode* node(const std::string& id) {
        for (const AccessNode& n : access_tree().nodes())
            if (n.id == id) return &n;
        return nullptr;
    }

    // Lists the rows in tree order. rfind with position 0 means starts with, and header ids with a
    // colon, such as collection-rowWeb:toggle, are left out because they are parts of a header and
    // not rows.
    std::vector<std::string> row_ids() {
        std::vector<std::string> ids;
        for (const AccessNode& n : access_tree().nodes())
            if (n.id.rfind("server-row", 0) == 0 ||
                (n.id.rfind("collection-row", 0) == 0 && n.id.find(':') == std::string::npos))
                ids.push_back(n.id);
        return ids;
    }

    // Clicks the middle of a node. Hovering, pressing and releasing get a frame each, because
    // ImGui recognises a click from the change of the button between frames.
    void click(const std::string& id) {
        const AccessNode* target = node(id);
        // A failed ASSERT leaves click alone; the calling test runs on with the failure recorded.
        ASSERT_NE(target, nullptr) << id;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(target->rect.x + target->rect.w / 2, target->rect.y + target->rect.h / 2);
        gui.frame(*app);
        io.MouseDown[0] = true;
        gui.frame(*app);
        io.MouseDown[0] = false;
        gui.frame(*app);
        // This position is ImGui's mark for no mouse, so nothing stays hovered in later frames.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        gui.frame(*app);  // the tree then shows what the click changed
    }

    // Holds the key for one frame and draws another with it up, so that a second press of the same
    // key counts as new and not as a hold.
    void press(int key) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        gui.frame(*app);
        io.KeysDown[key] = false;
        gui.frame(*app);
    }

    // Needs find_search_id first. The test against 0 matters because with no active item and no id
    // looked up both sides would be 0 and compare equal.
    bool search_has_keyboard() { return ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == search_id; }

    ImGuiID search_id = 0;
    // Derives the id from the window and the label, the way ImGui does when it draws the field.
    // The window exists only once it was drawn, so call frames first.
    void find_search_id() {
        ImGuiWindow* window = ImGui::FindWindowByName("sidebar");
        ASSERT_NE(window, nullptr);
        search_id = window->GetID("##server-search");
    }
};

TEST_F(Sidebar, ShowsGroupsCountAndEmptyDirectoryText) {
    unlock(four_servers());
    frames();
    // The group without a collection adds an empty name to the prefix, so its header is plain
    // collection-row.
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"collection-row", "server-rows1", "server-rows2",
                                                   "collection-rowWeb", "server-roww1"}));
    ASSERT_NE(node("sidebar-count"), nullptr);
    EXPECT_EQ(node("sidebar-count")->label, "3 aktive Server");
    EXPECT_EQ(node("collection-row")->label, "Sammlung öffnen: Ohne Sammlung, 2 Server");

    app->nav.show_archive(true);
    frames();
    EXPECT_EQ(node("sidebar-count")->label, "1 archivierter Server");
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"collection-row", "server-rowold"}));

    // A new state is picked up: the App dropped the cached list.
    push_ok("snapshot", store(json::array()));
    drain();
    frames();
    ASSERT_NE(node("server-list-empty"), nullptr);
    EXPECT_EQ(node("server-list-empty")->label, "Dieser Bestand enthält noch keine Server.");
}

TEST_F(Sidebar, ClickOnARowSelectsTheServerAndKeepsTheFilters) {
    unlock(four_servers());
    app->nav.open(Page::Home);
    app->nav.filter_environment("");
    // Matches alpha and beta, so row s2 is still there to be clicked while a search is set.
    app->views.sidebar.search = "a";
    frames();
    click("server-rows2");
    EXPECT_EQ(app->nav.selected_server_id(), "s2");
    EXPECT_EQ(app->nav.page(), Page::Overview);
    EXPECT_EQ(app->views.sidebar.search, "a");
    ASSERT_TRUE(app->views.sidebar.focused_row);
    // focused_row holds the row's ImGui id first and the server id second.
    EXPECT_EQ(app->views.sidebar.focused_row->second, "s2");
    EXPECT_EQ(node("server-rows2")->checked, true) << "marked as the active row";
}

TEST_F(Sidebar, TypingInTheSearchFieldFiltersTheRows) {
    unlock(four_servers());
    frames();
    click("server-search");
    // Capitals on purpose: the search ignores case. The text reaches the field because the click
    // made it active.
    ImGui::GetIO().AddInputCharactersUTF8("BETA");
    frames();
    EXPECT_EQ(app->views.sidebar.search, "BETA");
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"collection-row", "server-rows2"}));
    // The total is that of the active view, so the archived server is not among the three.
    EXPECT_EQ(node("sidebar-count")->label, "1 von 3 Servern");
    EXPECT_EQ(node("filter-menu")->label, "Filter") << "the search is not counted";
    EXPECT_EQ(node("active-filters"), nullptr);

    click("clear-search");
    frames();
    EXPECT_EQ(app->views.sidebar.search, "");
    // Two headers and three servers.
    EXPECT_EQ(row_ids().size(), 5u);
}

TEST_F(Sidebar, ArrowKeysInTheSearchFieldSelectWhileTheFieldKeepsTheKeyboard) {
    unlock(four_servers());
    app->nav.open(Page::Home);
    frames();
    find_search_id();
    app->views.sidebar.focus_search_request = true;
    // The request is met while drawing, and ImGui passes the keyboard on in a later frame, hence
    // more than the usual two.
    frames(3);
    ASSERT_TRUE(search_has_keyboard());

    press(GLFW_KEY_DOWN);
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
    EXPECT_EQ(app->nav.page(), Page::Overview);
    press(GLFW_KEY_DOWN);
    press(GLFW_KEY_DOWN);
    EXPECT_EQ(app->nav.selected_server_id(), "w1") << "the header of Web is skipped";
    press(GLFW_KEY_DOWN);
    EXPECT_EQ(app->nav.selected_server_id(), "w1") << "the last row keeps its server";
    EXPECT_TRUE(search_has_keyboard());
    press(GLFW_KEY_UP);
    EXPECT_EQ(app->nav.selected_server_id(), "s2");

    // Enter hands the keyboard to the selected row.
    press(GLFW_KEY_ENTER);
    frames();
    EXPECT_EQ(app->nav.selected_server_id(), "s2");
    EXPECT_FALSE(search_has_keyboard());
    ASSERT_TRUE(app->views.sidebar.focused_row);
    EXPECT_EQ(app->views.sidebar.focused_row->second, "s2");
    // ImGui's own focus must agree with the row that the sidebar remembers, or keys would act on
    // one row while another is marked.
    EXPECT_EQ(GImGui->NavId, app->views.sidebar.focused_row->first);

    // From the focused row the arrows go on, moving the keyboard along.
    press(GLFW_KEY_UP);
    frames();
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
    EXPECT_EQ(app->views.sidebar.focused_row->second, "s1");
}

TEST_F(Sidebar, UpWithoutSelectionTakesTheLastServer) {
    unlock(four_servers());
    // With a selection Up would move from that row; without one it starts at the end of the list.
    app->nav.clear_selection();
    frames();
    find_search_id();
    app->views.sidebar.focus_search_request = true;
    frames(3);
    press(GLFW_KEY_UP);
    EXPECT_EQ(app->nav.selected_server_id(), "w1");
}

TEST_F(Sidebar, CollapsingWhileSearchingLastsUntilTheSearchChanges) {
    unlock(four_servers());
    frames();
    click("collection-rowWeb:toggle");
    EXPECT_EQ(app->views.sidebar.collapsed, (CollapsedSet{"Web"}));
    EXPECT_EQ(node("collection-rowWeb:toggle")->label, "Web aufklappen");
    EXPECT_EQ(node("server-roww1"), nullptr);

    app->views.sidebar.search = "w";
    frames();
    EXPECT_NE(node("server-roww1"), nullptr) << "a search uses its own, empty, collapsed set";
    // Toggling during a search changes collapsed_while_filtering, which is emptied whenever the
    // filters change. Going from w to we therefore opens Web again, while the plain set still
    // holds Web and applies once the search is cleared.
    click("collection-rowWeb:toggle");
    EXPECT_EQ(node("server-roww1"), nullptr);
    app->views.sidebar.search = "we";
    frames();
    EXPECT_NE(node("server-roww1"), nullptr);
    app->views.sidebar.search.clear();
    frames();
    EXPECT_EQ(node("server-roww1"), nullptr) << "the plain collapsed set is kept";
}

TEST_F(Sidebar, SelectionElsewhereOpensItsCollapsedGroupOnServerPages) {
    unlock(four_servers());
    app->views.sidebar.collapsed = {"Web"};
    // s1 lies outside Web, so opening it gives no reason to open that group.
    app->nav.open_for_server("s1", Page::Home);
    frames();
    app->nav.select("w1");
    frames();
    EXPECT_EQ(app->views.sidebar.collapsed, (CollapsedSet{"Web"})) << "not on the home page";
    app->nav.open(Page::Overview);
    // A group is opened when the selection differs from the one last synced. Forgetting that one
    // makes w1 count as new, now that a server page is shown.
    app->views.sidebar.synced_selection.clear();
    frames();
    EXPECT_TRUE(app->views.sidebar.collapsed.empty());
    EXPECT_NE(node("server-roww1"), nullptr);
}

TEST_F(Sidebar, HeaderOpensTheCollectionPage) {
    unlock(four_servers());
    app->views.collection_view.collection = "Web";
    // The page already shows Web, so a click on that header keeps its search. A click on the
    // header of another collection switches the page and empties the search.
    app->views.collection_view.search = "keep";
    frames();
    click("collection-rowWeb");
    EXPECT_EQ(app->nav.page(), Page::Collection);
    EXPECT_EQ(app->views.collection_view.search, "keep");
    click("collection-row");
    EXPECT_EQ(app->views.collection_view.collection, "");
    EXPECT_EQ(app->views.collection_view.search, "");
}

TEST_F(Sidebar, SelectionOutsideTheFiltersIsShownOnRequest) {
    unlock(four_servers());
    app->nav.open_for_server("old", Page::Overview);
    // old is archived and has no environment, so both the view and this filter hide it. Showing
    // the selection must undo both.
    app->nav.filter_environment("prod");
    frames();
    ASSERT_NE(node("selection-outside"), nullptr);
    EXPECT_EQ(node("active-filters")->label, "Aktive Filter, Umgebung prod");
    click("show-selection");
    frames();
    EXPECT_TRUE(app->nav.sidebar_environment().empty());
    EXPECT_TRUE(app->nav.archive_view());
    EXPECT_EQ(node("selection-outside"), nullptr);
    EXPECT_EQ(node("server-rowold")->checked, true);
}

TEST_F(Sidebar, MatchesInTheOtherViewAreOffered) {
    unlock(four_servers());
    // None of alpha, beta and web1 matches, but one archived server does, and that makes the
    // sidebar offer the other view.
    app->views.sidebar.search = "old";
    frames();
    EXPECT_EQ(node("server-list-empty")->label, "Keine Server passen zur aktuellen Auswahl.");
    click("other-mode-matches");
    EXPECT_TRUE(app->nav.archive_view());
    EXPECT_EQ(node("other-mode-matches"), nullptr);
    EXPECT_NE(node("server-rowold"), nullptr);
}

TEST_F(Sidebar, OnlyTheRowsInViewAreDrawn) {
    json servers = json::array();
    for (int i = 0; i < 1000; ++i)
        servers.push_back({{"id", "s" + std::to_string(i)}, {"name", "n" + std::to_string(i)}});
    unlock(store(servers));
    // s500 lies halfway down the list, so its row is drawn only if the list has scrolled to it.
    app->nav.open_for_server("s500", Page::Overview);
    frames(3);
    const std::vector<std::string> rows = row_ids();
    EXPECT_LT(rows.size(), 30u);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "server-rows500"), rows.end()) << "scrolled to the active row";
    ImGuiWindow* list = nullptr;
    // ImGui builds a child window's full name from its parent, its own name and an id, so the list
    // is found by a part of the name.
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string_view(window->Name).find("server-list") != std::string_view::npos) list = window;
    ASSERT_NE(list, nullptr);
    // One header and 1000 servers make 1001 rows of 44, plus 1. The content keeps its full height
    // although few rows are drawn, so the scroll range stays right.
    EXPECT_FLOAT_EQ(list->ContentSize.y, 1001 * 44.0f + 1);
}

TEST_F(Sidebar, AddButtonOpensTheServerFormOnlyWhenWritable) {
    unlock(store(json::array()));
    frames();
    click("add-server");
    ASSERT_TRUE(app->dialogs.form.has_value());
    app->dialogs.form.discard();
    testing::edit_state(*app, [](json& s) { s["context"]["readOnly"] = true; });
    frames();
    // In a read-only store the button is still drawn, so its node exists; just its enabled flag
    // changes.
    EXPECT_FALSE(node("add-server")->enabled);
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

TEST_F(Sidebar, FilterMenuPicksACollectionAndResets) {
    unlock(four_servers());
    app->nav.open(Page::Collection);
    // The page starts on the group without a collection and with a search text, so that both the
    // switch to Web and the emptied search can be seen.
    app->views.collection_view.collection = "";
    app->views.collection_view.search = "x";
    frames();
    click("filter-menu");
    // The options join the tree after this second click. Their ids end in the collection name,
    // which leaves nothing after the colon for servers without one.
    click("collection-filter");
    ASSERT_NE(node("collection-filter-options:Web"), nullptr);
    EXPECT_EQ(node("collection-filter-options:")->label, "Ohne Sammlung");
    click("collection-filter-options:Web");
    EXPECT_EQ(app->nav.sidebar_collection(), std::optional<std::string>("Web"));
    EXPECT_EQ(app->views.collection_view.collection, "Web") << "the page follows the picked collection";
    EXPECT_EQ(app->views.collection_view.search, "");
    EXPECT_EQ(node("collection-filter-options:Web"), nullptr) << "the menu closed";
    EXPECT_EQ(node("filter-menu")->label, "Filter (1)");
    EXPECT_EQ(node("active-filters")->label, "Aktive Filter, Sammlung Web");
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"collection-rowWeb", "server-roww1"}));

    app->nav.show_archive(true);
    click("filter-menu");
    click("reset-filters");
    EXPECT_FALSE(app->nav.sidebar_collection());
    EXPECT_TRUE(app->nav.archive_view()) << "the view is not a filter";
}

TEST_F(Sidebar, KeysOnAFocusedHeaderAndRow) {
    unlock(four_servers());
    app->nav.open(Page::Overview);
    frames();
    // The click also leaves the keyboard on this header, so the Left and Right presses below act
    // on Web.
    click("collection-rowWeb:toggle");
    ASSERT_EQ(app->views.sidebar.collapsed, (CollapsedSet{"Web"}));
    press(GLFW_KEY_LEFT);
    EXPECT_EQ(app->views.sidebar.collapsed, (CollapsedSet{"Web"})) << "Left on a collapsed group does nothing";
    press(GLFW_KEY_RIGHT);
    EXPECT_TRUE(app->views.sidebar.collapsed.empty());
    press(GLFW_KEY_LEFT);
    EXPECT_EQ(app->views.sidebar.collapsed, (CollapsedSet{"Web"}));

    // Enter on a focused row acts as a click on it.
    click("server-rows1");
    // Moves the selection to s2 while the keyboard stays on row s1. Enter bringing back s1 then
    // shows that the key follows the focused row and not the selection.
    app->nav.open_for_server("s2", Page::Home);
    frames();
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
    EXPECT_EQ(app->nav.page(), Page::Overview);
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

TEST_F(Sidebar, RowsWithoutIdTextAreToldApartByTheirPlace) {
    unlock(store(json::array({{{"name", "a"}}, {{"id", 7}, {"name", "b"}}, {{"id", "s"}, {"name", "c"}}})));
    frames();
    // A missing id and the number 7 both give no id text, so without a number the two rows would
    // share the id server-row.
    EXPECT_EQ(row_ids(), (std::vector<std::string>{"collection-row", "server-row#1", "server-row#2", "server-rows"}));
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

TEST_F(AppFixture, RefreshedServerListFollowsFiltersAndNewStates) {
    unlock(four_servers());
    // The reference leads to the list that the sidebar caches. It is fetched anew at each step,
    // because a new state drops that list and would leave an old pointer dangling.
    ServerList* list = &refreshed_server_list(*app);
    EXPECT_EQ(list->visible.size(), 3u);
    EXPECT_TRUE(app->views.sidebar.scroll_to_active);
    app->views.sidebar.scroll_to_active = false;
    // Set as a marker: a recomputation empties this set and asks for scrolling again, so the two
    // values tell whether one took place.
    app->views.sidebar.collapsed_while_filtering = {"Web"};
    list = &refreshed_server_list(*app);
    EXPECT_FALSE(app->views.sidebar.scroll_to_active) << "unchanged filters recompute nothing";

    // No server in the snapshot is a favourite, so this changed filter leaves nothing visible.
    app->nav.show_favorites_only(true);
    list = &refreshed_server_list(*app);
    EXPECT_TRUE(list->visible.empty());
    EXPECT_TRUE(app->views.sidebar.collapsed_while_filtering.empty());

    app->nav.show_favorites_only(false);
    push_ok("snapshot", store(json::array({{{"id", "n"}}})));
    drain();
    EXPECT_FALSE(app->views.sidebar.server_list) << "a new state drops the list";
    EXPECT_EQ(refreshed_server_list(*app).entries.size(), 1u);
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

TEST_F(Sidebar, ArrowKeysAreLeftAloneWhileTheDirectoryHasNoKeyboard) {
    unlock(four_servers());
    app->nav.open_for_server("s1", Page::Home);
    frames();
    // Nothing has given the directory the keyboard, neither a click nor a focus request, so Down
    // must not move to s2 and Enter must not leave the home page.
    press(GLFW_KEY_DOWN);
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
    EXPECT_EQ(app->nav.page(), Page::Home);
}

TEST_F(Sidebar, ASearchAloneOffersTheResetButIsNoCountedFilter) {
    unlock(four_servers());
    // A single blank is a text that excludes nobody. The count line takes its filtered form, 3 von
    // 3, and the reset is offered, yet the menu label shows no number.
    app->views.sidebar.search = " ";
    frames();
    EXPECT_EQ(node("filter-menu")->label, "Filter");
    EXPECT_EQ(node("active-filters"), nullptr);
    EXPECT_EQ(node("sidebar-count")->label, "3 von 3 Servern");
    click("filter-menu");
    click("reset-filters");
    EXPECT_EQ(app->views.sidebar.search, "");
    EXPECT_EQ(node("reset-filters"), nullptr);
}

}  // namespace
}  // namespace trelvik
