/*
 * Checks the server table of a collection page: sorting, searching, counting, keyboard selection
 * and row labels. The list is filtered first by the sidebar; collection_rows then narrows and
 * sorts what is left into a cache held by the list, storing indices into its entries. The cache is
 * rebuilt when its key no longer fits, which also drops the selected row. Most tests go through
 * Fixture, which keeps list, view and live sessions together so that a test can change one of them
 * and ask for the rows again.
 */
#include "model/collection_rows.hpp"
#include "model/natural_order.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// The default project is the collection that Fixture shows; a server given another project must
// stay out of rows and total.
json server(std::string id, std::string name, std::string host, std::string env, std::string project = "web") {
    return {{"id", std::move(id)},
            {"name", std::move(name)},
            {"host", std::move(host)},
            {"environment", std::move(env)},
            {"project", std::move(project)}};
}

// Holds the inputs of collection_rows between calls, so the cache in the list survives from one
// ids() to the next and tests can observe whether it is reused.
struct Fixture {
    ServerList list;
    CollectionView view;
    LiveSessionServers live;

    explicit Fixture(const json& servers, std::string_view sidebar_search = "")
        : list(ServerList::from_servers(state_servers({{"servers", servers}}))) {
        // Sets the sidebar state the page starts from: no environment and not the archive. Tests
        // pass a search text here to see the sidebar hide rows.
        list.filter(sidebar_search, std::nullopt, "", false, false);
        view.collection = "web";
    }
    // Brings the cache up to date, then turns its row indices into ids in display order. The
    // archive flag is fixed to false, so the archive test calls collection_rows itself.
    std::vector<std::string> ids() {
        collection_rows(list.collection_cache, view, list, false, live);
        std::vector<std::string> out;
        for (const auto i : list.collection_cache.rows) out.push_back(list.entries[i].id);
        return out;
    }
};

using Ids = std::vector<std::string>;

TEST(CollectionRows, SortByEachColumnInBothDirections) {
    const json servers = {
        server("a", "srv10", "10.0.0.2", "prod"), server("b", "srv2", "10.0.0.10", "Test"),
        server("c", "Srv1", "10.0.0.2", "dev"),   server("d", "srv2", "host", ""),
        server("x", "other", "h", "prod", "db"),
    };
    // Descending order is not the ascending list read backwards: only the sort column is reversed,
    // while ties still go by name and then id. Server x belongs to another project and must not
    // turn up in any case.
    const struct {
        CollectionSort sort;
        bool descending;
        Ids ids;
    } cases[] = {
        // Natural order: srv1 < srv2 < srv10; equal names (srv2) go by id.
        {CollectionSort::Name, false, {"c", "b", "d", "a"}},
        {CollectionSort::Name, true, {"a", "b", "d", "c"}},  // equal keys keep ascending name, then id
        // Numbers in hosts compare by value: 10.0.0.2 < 10.0.0.10 < host; the two
        // servers on 10.0.0.2 go by name ascending in both directions.
        {CollectionSort::Host, false, {"c", "a", "b", "d"}},
        {CollectionSort::Host, true, {"d", "b", "c", "a"}},
        // Environment, case-insensitive: "" < dev < prod < Test.
        {CollectionSort::Environment, false, {"d", "c", "a", "b"}},
        {CollectionSort::Environment, true, {"b", "a", "c", "d"}},
    };
    for (const auto& c : cases) {
        // A new fixture per case keeps a cache built for one sort order from reaching the next.
        Fixture f(servers);
        f.view.sort = c.sort;
        f.view.descending = c.descending;
        EXPECT_EQ(f.ids(), c.ids) << collection_sort_label(c.sort) << " " << direction_label(c.descending);
    }
}

TEST(CollectionRows, SessionColumnOrdersByLabel) {
    const json servers = {server("none", "n", "h", ""), server("ssh", "s", "h", ""), server("vnc", "v", "h", ""),
                          server("both", "b", "h", ""), server("none2", "a", "h", "")};
    Fixture f(servers);
    f.view.sort = CollectionSort::Session;
    // Servers without a session first (by name), then "SSH", then "VNC".
    f.live = {std::string("ssh"), std::string("vnc")};
    // The id "both" has no session yet, so it sorts by its name "b" among the servers without one:
    // a, b, n.
    EXPECT_EQ(f.ids(), (Ids{"none2", "both", "none", "ssh", "vnc"}));
    // Reversed, equal labels stay in ascending name order.
    f.view.descending = true;
    EXPECT_EQ(f.ids(), (Ids{"vnc", "ssh", "none2", "both", "none"}));

    f.view.descending = false;
    // Both sessions now run on one server, whose label becomes "SSH + VNC". The servers named
    // "ssh" and "vnc" have none any more and fall back to name order.
    f.live = {std::string("both"), std::string("both")};
    EXPECT_EQ(f.ids(), (Ids{"none2", "none", "ssh", "vnc", "both"}));
    f.view.descending = true;
    EXPECT_EQ(f.ids(), (Ids{"both", "none2", "none", "ssh", "vnc"}));
}

TEST(CollectionRows, SessionLabelsInNaturalOrder) {
    const json servers = {server("1", "a", "h", ""), server("2", "b", "h", ""), server("3", "c", "h", ""),
                          server("4", "d", "h", "")};
    Fixture f(servers);
    f.view.sort = CollectionSort::Session;
    // One server with both sessions, and labels "SSH", "VNC" cannot coexist with
    // it; check the four labels pairwise through the key function instead.
    const ServerEntry& e = f.list.entries[0];
    // The two live ids are compared with the id of the entry, "1" here; the label joins the
    // sessions that match.
    EXPECT_EQ(session_label(e, {std::string("1"), std::string("1")}), "SSH + VNC");
    EXPECT_EQ(session_label(e, {std::string("1"), std::nullopt}), "SSH");
    EXPECT_EQ(session_label(e, {std::nullopt, std::string("1")}), "VNC");
    EXPECT_EQ(session_label(e, {}), "");
    // These three steps fix the full order of the four labels: none, "SSH", "SSH + VNC", "VNC".
    EXPECT_TRUE(natural_less("", "SSH"));
    EXPECT_TRUE(natural_less("SSH", "SSH + VNC"));
    EXPECT_TRUE(natural_less("SSH + VNC", "VNC"));
}

TEST(CollectionRows, FilterCountsAndKey) {
    json servers = json::array();
    for (int i = 0; i < 12; ++i)
        servers.push_back(server("s" + std::to_string(i), "srv" + std::to_string(i),
                                 i < 5 ? "alpha.example" : "beta.example", "prod"));
    // The archived server and the one in project "db" also contain "alpha". If either slipped in,
    // the total would be 13 instead of 12 and the search would find 6 instead of 5.
    servers.push_back(server("arch", "srv-archived", "alpha.example", "prod"));
    servers.back()["archived"] = true;
    servers.push_back(server("db1", "alpha", "alpha.example", "prod", "db"));
    Fixture f(servers);

    EXPECT_EQ(f.ids().size(), 12u);
    EXPECT_EQ(f.list.collection_cache.total, 12u);
    EXPECT_EQ(collection_count_text(12, 12, false), "12 Server");

    // The search ignores case and matches the host: s0 to s4 are on alpha.example. It narrows the
    // rows but leaves the total at 12.
    f.view.search = "ALPHA";
    EXPECT_EQ(f.ids().size(), 5u);
    EXPECT_EQ(f.list.collection_cache.total, 12u);
    // The wording with "von" appears when fewer rows are shown than exist; equal numbers give the
    // short form.
    EXPECT_EQ(collection_count_text(5, 12, false), "5 von 12 Servern");
    EXPECT_EQ(collection_count_text(5, 12, true), "5 von 12 Servern im Archiv");
    EXPECT_EQ(collection_count_text(1, 1, true), "1 Server im Archiv");

    // Unchanged key: no rebuild, the keyboard selection stays.
    f.list.collection_cache.selected = 2;
    // ids() has just built the cache for this same view, so the call returns false and must leave
    // the selection alone.
    EXPECT_FALSE(collection_rows(f.list.collection_cache, f.view, f.list, false, f.live));
    EXPECT_EQ(f.list.collection_cache.selected, 2u);
    // A session connecting changes the key: rebuilt, selection dropped.
    f.live.ssh = "s1";
    EXPECT_TRUE(collection_rows(f.list.collection_cache, f.view, f.list, false, f.live));
    EXPECT_FALSE(f.list.collection_cache.selected);

    f.view.search.clear();
    f.view.only_open_sessions = true;
    // Live sessions feed this filter directly: s1 is the one with SSH, and once the sessions are
    // cleared below no row is left.
    EXPECT_EQ(f.ids(), (Ids{"s1"}));
    f.live = {};
    EXPECT_TRUE(f.ids().empty());
}

TEST(CollectionRows, SidebarFiltersNarrowTheRowsButNotTheTotal) {
    const json servers = {server("a", "one", "h1", "prod"), server("b", "two", "h2", "test")};
    Fixture f(servers, "nomatch");
    EXPECT_TRUE(f.ids().empty());
    // The total counts the servers of the collection before the sidebar search, so it stays 2 with
    // no row shown.
    EXPECT_EQ(f.list.collection_cache.total, 2u);

    // A new filter run of the list drops the cached key: the rows follow it.
    f.list.filter("", std::nullopt, "test", false, false);
    EXPECT_FALSE(f.list.collection_cache.key);
    EXPECT_EQ(f.ids(), (Ids{"b"}));
}

TEST(CollectionRows, TheArchiveViewRebuildsRowsAndTotal) {
    json servers = {server("a", "one", "h1", "prod"), server("b", "two", "h2", "prod"),
                    server("c", "old", "h3", "prod")};
    servers[2]["archived"] = true;
    Fixture f(servers);
    EXPECT_EQ(f.ids(), (Ids{"a", "b"}));
    EXPECT_EQ(f.list.collection_cache.total, 2u);
    // Switching the sidebar to the archive refilters the list, which drops the
    // cached key although the page's own parameters did not change.
    ASSERT_TRUE(f.list.filter("", std::nullopt, "", false, true));
    // The archive flag has to agree with the one just given to filter. Rows and total now cover
    // the archived server alone, so both go from 2 to 1.
    EXPECT_TRUE(collection_rows(f.list.collection_cache, f.view, f.list, true, f.live));
    EXPECT_EQ(f.list.collection_cache.rows.size(), 1u);
    EXPECT_EQ(f.list.collection_cache.total, 1u);
}

TEST(CollectionRows, KeyboardWalk) {
    // With nothing selected, Down starts at the first row and Up at the last. At either end the
    // selection stays put instead of wrapping round. Enter takes the first row if none is selected
    // and otherwise keeps the current one.
    EXPECT_EQ(next_selected_row(std::nullopt, 3, RowKey::Down), 0u);
    EXPECT_EQ(next_selected_row(std::nullopt, 3, RowKey::Up), 2u);
    EXPECT_EQ(next_selected_row(2, 3, RowKey::Down), 2u);
    EXPECT_EQ(next_selected_row(0, 3, RowKey::Up), 0u);
    EXPECT_EQ(next_selected_row(std::nullopt, 3, RowKey::Enter), 0u);
    EXPECT_EQ(next_selected_row(1, 3, RowKey::Enter), 1u);
}

TEST(CollectionRows, RowLabel) {
    ServerEntry entry;
    entry.name = "web1";
    entry.environment = "prod";
    // An empty host leaves its place blank, but an empty session label is spelled out as "keine
    // offen".
    EXPECT_EQ(collection_row_label(entry, ""), "web1, Host , Umgebung prod, Sitzung keine offen");
    EXPECT_EQ(collection_row_label(entry, "SSH"), "web1, Host , Umgebung prod, Sitzung SSH");
}

}  // namespace
}  // namespace trelvik
