/*
 * Exercises the server list along the path its data takes. from_servers turns records into sorted
 * entries with lookup tables, filter picks the visible ones, and rebuild_rows lays those out as
 * group headers and server rows. visible and rows refer to entries by index, so they are
 * meaningful only together with the list they came from. Tests that look at rows call filter
 * first, because rows are made from the visible entries.
 */
#include "model/server_list.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// Leaves project out entirely when it is empty, so such a record tests a missing member, not an
// empty one. extra is merged last and replaces members of the same name.
json server(std::string id, std::string name, std::string project = "", json extra = json::object()) {
    json record = {{"id", std::move(id)}, {"name", std::move(name)}};
    if (!project.empty()) record["project"] = std::move(project);
    for (auto& [key, value] : extra.items()) record[key] = value;
    return record;
}

ServerList build(const json& servers) { return ServerList::from_servers(state_servers({{"servers", servers}})); }

std::vector<std::string> ids(const ServerList& list) {
    std::vector<std::string> out;
    for (const ServerEntry& entry : list.entries) out.push_back(entry.id);
    return out;
}

std::vector<std::string> visible_ids(const ServerList& list) {
    std::vector<std::string> out;
    for (const std::uint64_t i : list.visible) out.push_back(list.entries[i].id);
    return out;
}

// "H:name/count" for headers, "S:id" for server rows.
std::vector<std::string> row_texts(const ServerList& list) {
    // A header row also points to an entry, from which its collection name is read. A trailing "-"
    // marks a collapsed group: "H:A/2-" is group A with two servers and no rows for them.
    std::vector<std::string> out;
    for (const ServerRow& row : list.rows) {
        const ServerEntry& entry = list.entries[row.entry];
        if (row.kind == ServerRowKind::Header)
            out.push_back("H:" + entry.collection + "/" + std::to_string(row.count) + (row.expanded ? "" : "-"));
        else out.push_back("S:" + entry.id);
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST(ServerList, MissingOrEmptyServersGiveAnEmptyList) {
    // Four ways to have no servers: member missing, member of the wrong type, empty array, and a
    // state that is not an object.
    for (const json& state :
         {json::object(), json{{"servers", "x"}}, json{{"servers", json::array()}}, json(nullptr)}) {
        ServerList list = ServerList::from_servers(state_servers(state));
        EXPECT_TRUE(list.entries.empty());
        EXPECT_TRUE(list.collections.empty());
        EXPECT_TRUE(list.environments.empty());
        // The first call returns true even with neutral arguments and an empty list, because
        // nothing has been computed yet. The same call again returns false.
        EXPECT_TRUE(list.filter("", std::nullopt, "", false, false));
        EXPECT_FALSE(list.filter("", std::nullopt, "", false, false));
        list.rebuild_rows({});
        EXPECT_TRUE(list.visible.empty());
        EXPECT_TRUE(list.rows.empty());
    }
}

TEST(ServerList, EntriesReadOnlyTypedMembers) {
    // Members of the wrong type read as if absent: the number 3 gives an empty name, and neither
    // "true" nor 1 counts as a boolean. The element that is no object still gets an entry, hence
    // three entries.
    const ServerList list = build(json::array(
        {{{"id", "a"}, {"name", 3}, {"favorite", "true"}, {"archived", 1}, {"project", nullptr}, {"role", "db"}},
         {{"id", "b"}, {"favorite", true}, {"archived", true}, {"host", "h"}, {"environment", "prod"}},
         "not an object"}));
    ASSERT_EQ(list.entries.size(), 3u);
    const ServerEntry* a = list.find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "");
    EXPECT_EQ(a->role, "db");
    EXPECT_FALSE(a->favorite);
    EXPECT_FALSE(a->archived);
    const ServerEntry* b = list.find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->favorite);
    EXPECT_TRUE(b->archived);
    EXPECT_EQ(b->environment, "prod");
    EXPECT_EQ(list.archived_count, 1u);
    EXPECT_EQ(list.find("c"), nullptr);
    EXPECT_EQ(list.environments, Strings{"prod"});
    // All three entries lack a usable project, so they share the one empty collection name.
    EXPECT_EQ(list.collections, Strings{""});
}

TEST(ServerList, DirectoryOrder) {
    // The array is deliberately out of order, and its ids differ from the names, so the expected
    // ids show which member decided each place.
    const ServerList list = build(json::array({
        server("w10-b", "b", "web10"),
        server("W10", "z", "Web10"),
        server("none2", "srv10"),
        server("w10-a", "a", "web10"),
        server("w2", "x", "Web2"),
        server("none1", "srv2"),
        server("fav", "zzz", "", {{"favorite", true}}),
        server("same1", "Same"),
        server("same2", "same"),
    }));
    // No collection first; favourites before the rest; names naturally; equal names
    // keep array order; Web2 before the web10 family, Web10 before web10 by bytes.
    EXPECT_EQ(ids(list), (Strings{"fav", "same1", "same2", "none1", "none2", "w2", "W10", "w10-a", "w10-b"}));
    // Collection is compared before name: W10 is called "z" but precedes w10-a, called "a",
    // because "Web10" comes before "web10" ('W' is 0x57, 'w' is 0x77). The two spellings stay
    // separate collections.
    EXPECT_EQ(list.collections, (Strings{"", "Web2", "Web10", "web10"}));
}

TEST(ServerList, EnvironmentsByBytesWithoutEmptyOrRepeats) {
    const ServerList list = build(
        json::array({server("a", "a", "", {{"environment", "test"}}), server("b", "b", "", {{"environment", "Prod"}}),
                     server("c", "c", "", {{"environment", ""}}), server("d", "d", "", {{"environment", "test"}})}));
    // "test" occurs twice and is listed once, the empty environment is dropped, and "Prod" comes
    // first although it arrives second.
    EXPECT_EQ(list.environments, (Strings{"Prod", "test"}));
}

TEST(ServerList, DuplicateIdsTheLaterEntryWins) {
    // Sorting by name puts a-second at index 0 and b-first at index 1, so the later one in the
    // sorted list is b-first, though it is first in the array. With the header in row 0, b-first
    // lands in row 2.
    ServerList list = build(json::array({server("dup", "b-first"), server("dup", "a-second")}));
    ASSERT_NE(list.find("dup"), nullptr);
    EXPECT_EQ(list.find("dup")->name, "b-first");  // later in directory order
    list.filter("", std::nullopt, "", false, false);
    list.rebuild_rows({});
    EXPECT_EQ(list.row_of_server.at("dup"), 2u);
}

// One call of filter and its expected outcome. A collection of nullopt means no restriction, while
// an empty string keeps just the servers without a collection. other_mode is the number of servers
// that pass the same filter in the opposite archive view.
struct FilterCase {
    const char* label;
    std::string search;
    std::optional<std::string> collection;
    std::string environment;
    bool favorites_only;
    bool archive_view;
    Strings visible;
    std::uint64_t other_mode;
};

TEST(ServerList, Filters) {
    ServerList list = build(json::array({
        server("mueller", "Müller", "Kunde", {{"environment", "prod"}, {"favorite", true}}),
        server("web", "web1", "Kunde", {{"environment", "test"}}),
        server("old", "web-alt", "Kunde", {{"environment", "test"}, {"archived", true}}),
        server("solo", "solo web", "", {{"environment", "prod"}}),
    }));
    // For "web", solo and web1 are visible and the archived web-alt is counted as the one match in
    // the other view. Adding "solo" rules out web-alt too, so that count drops to 0. "Müller" is
    // folded to "mueller", which both "müller" and "mueller" find but "muller" does not.
    const FilterCase cases[] = {
        {"nothing", "", std::nullopt, "", false, false, {"solo", "mueller", "web"}, 1},
        {"archive view", "", std::nullopt, "", false, true, {"old"}, 3},
        {"white space only", " \t ", std::nullopt, "", false, false, {"solo", "mueller", "web"}, 1},
        {"token in other view counted", "web", std::nullopt, "", false, false, {"solo", "web"}, 1},
        {"all tokens", "WEB solo", std::nullopt, "", false, false, {"solo"}, 0},
        {"umlaut spelled out", "mueller", std::nullopt, "", false, false, {"mueller"}, 0},
        {"umlaut lower case", "müller", std::nullopt, "", false, false, {"mueller"}, 0},
        {"umlaut not dropped", "muller", std::nullopt, "", false, false, {}, 0},
        {"without collection", "", std::string(""), "", false, false, {"solo"}, 0},
        {"collection by bytes", "", std::string("kunde"), "", false, false, {}, 0},
        {"collection", "", std::string("Kunde"), "", false, false, {"mueller", "web"}, 1},
        {"environment", "", std::nullopt, "test", false, false, {"web"}, 1},
        {"favourites", "", std::nullopt, "", true, false, {"mueller"}, 0},
    };
    // One list serves all cases. Each case differs from the one before in at least one argument,
    // so filter has to report a recomputation every time and must leave nothing behind from the
    // previous result.
    for (const FilterCase& c : cases) {
        EXPECT_TRUE(list.filter(c.search, c.collection, c.environment, c.favorites_only, c.archive_view)) << c.label;
        EXPECT_EQ(visible_ids(list), c.visible) << c.label;
        EXPECT_EQ(list.other_mode_matches, c.other_mode) << c.label;
    }
}

TEST(ServerList, FilterRecomputesOnlyOnChangeAndDropsTheCollectionKey) {
    ServerList list = build(json::array({server("a", "a")}));
    EXPECT_TRUE(list.filter("a", std::nullopt, "", false, false));
    // A key is planted by hand to make its removal visible. The repeated call leaves it in place;
    // the call that switches to the archive view clears it.
    list.collection_cache.key = CollectionKey{};
    EXPECT_FALSE(list.filter("a", std::nullopt, "", false, false));
    EXPECT_TRUE(list.collection_cache.key.has_value());
    EXPECT_TRUE(list.filter("a", std::nullopt, "", false, true));
    EXPECT_FALSE(list.collection_cache.key.has_value());
    // None and the empty collection are different parameters.
    EXPECT_TRUE(list.filter("a", std::string(""), "", false, true));
    EXPECT_FALSE(list.filter("a", std::string(""), "", false, true));
}

TEST(ServerList, Grouping) {
    ServerList list = build(json::array({
        server("n1", "n1"),
        server("a1", "a1", "A"),
        server("a2", "a2", "A"),
        server("b1", "b1", "B"),
    }));
    list.filter("", std::nullopt, "", false, false);
    list.rebuild_rows({});
    // Rows count from 0 with headers included: A's header is row 2 and its servers are rows 3 and
    // 4, which the two lookups below rely on.
    EXPECT_EQ(row_texts(list), (Strings{"H:/1", "S:n1", "H:A/2", "S:a1", "S:a2", "H:B/1", "S:b1"}));
    EXPECT_EQ(list.row_of_collection.at("A"), 2u);
    EXPECT_EQ(list.row_of_server.at("a2"), 4u);

    // Collapsing A removes its server rows but keeps its count of 2. a1 and a2 then map to the
    // header in row 2, so a lookup still finds a row, and b1 moves up from row 6 to row 4. "Z"
    // matches no group and has no effect.
    list.rebuild_rows({"A", "Z"});
    EXPECT_EQ(row_texts(list), (Strings{"H:/1", "S:n1", "H:A/2-", "H:B/1", "S:b1"}));
    EXPECT_EQ(list.row_of_server.at("a1"), 2u);
    EXPECT_EQ(list.row_of_server.at("a2"), 2u);
    EXPECT_EQ(list.row_of_server.at("b1"), 4u);
    EXPECT_EQ(list.row_of_collection.at("B"), 3u);

    // Only the empty-named group is left with the empty collection filter.
    list.filter("", std::string(""), "", false, false);
    // The group without a collection is collapsed through its empty name, like a named group.
    list.rebuild_rows({""});
    EXPECT_EQ(row_texts(list), (Strings{"H:/1-"}));
}

TEST(ServerList, CaseVariantCollectionsAreSeparateGroups) {
    ServerList list = build(json::array({server("l", "x", "web10"), server("u", "y", "Web10")}));
    list.filter("", std::nullopt, "", false, false);
    // Collapsed names are compared exactly, so "web10" closes its own group and leaves "Web10"
    // open.
    list.rebuild_rows({"web10"});
    EXPECT_EQ(row_texts(list), (Strings{"H:Web10/1", "S:u", "H:web10/1-"}));
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

// The built list is in the order a stable sort by server_entry_order gives.
TEST(ServerList, BuildOrderIsTheDirectoryOrder) {
    json servers = json::array();
    const char* projects[] = {"", "b", "B", "a10", "a2", "A2", "ä"};
    const char* names[] = {"x", "X", "n10", "n2", "N2", "n02", ""};
    // The steps 3 and 5 share no factor with 7, so every name and every project comes up. The
    // combinations repeat: records 0 and 28 agree in name, project and favourite, so only a stable
    // order keeps s0 ahead of s28.
    for (int i = 0; i < 70; ++i)
        servers.push_back(
            server("s" + std::to_string(i), names[(i * 3) % 7], projects[(i * 5) % 7], {{"favorite", i % 4 == 0}}));
    const ServerList list = build(servers);
    // The expected entries are filled by hand from the records, so that reference order does not
    // depend on from_servers. Input order is kept here, which the stable sort below needs for
    // ties.
    std::vector<ServerEntry> expected;
    for (const json& record : servers) {
        ServerEntry entry;
        entry.id = record["id"];
        entry.name = record["name"];
        entry.collection = record.value("project", "");
        entry.favorite = record["favorite"];
        expected.push_back(entry);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ServerEntry& a, const ServerEntry& b) { return server_entry_order(a, b) < 0; });
    Strings expected_ids;
    for (const ServerEntry& entry : expected) expected_ids.push_back(entry.id);
    EXPECT_EQ(ids(list), expected_ids);
}

// A list built with the entries of the list before, for the servers whose records were
// taken over (`taken_from`: their place before), is the list a fresh build gives: same
// entries in the same order, also where the order before no longer holds.
TEST(ServerList, TakingOverEntriesGivesTheFreshList) {
    const json before = json::array({server("a", "web-1", "K"), server("b", "web-2", "K"), server("c", "db", "K"),
                                     server("d", "same", "L"), server("e", "same", "L"), server("f", "alt")});
    // The largest size_t lies outside any previous list, so it marks a server whose entry has to
    // be built from its record.
    constexpr std::size_t kNew = std::size_t(-1);
    // taken_from runs parallel to servers: element i is the place server i had in the array
    // before. After a removal, {0, 2, 3, 4, 5} says that the new server 1 was server 2.
    struct Case {
        const char* name;
        json servers;
        std::vector<std::size_t> taken_from;
    };
    // Taken-over entries cannot simply keep their order. "web-9" has to move behind "web-2", and
    // swapping d and e, both named "same", reverses them because ties follow the array. The last
    // case repeats place 0 and names place 99 of six; the result must still equal a fresh build.
    const std::vector<Case> cases = {
        {"nothing changed", before, {0, 1, 2, 3, 4, 5}},
        {"one changed in place",
         json::array(
             {before[0], before[1], server("c", "db", "K", {{"purpose", "neu"}}), before[3], before[4], before[5]}),
         {0, 1, kNew, 3, 4, 5}},
        {"one renamed past the others",
         json::array({server("a", "web-9", "K"), before[1], before[2], before[3], before[4], before[5]}),
         {kNew, 1, 2, 3, 4, 5}},
        {"a server added in a new collection",
         json::array({before[0], before[1], before[2], before[3], before[4], before[5], server("g", "neu", "A")}),
         {0, 1, 2, 3, 4, 5, kNew}},
        {"a server removed", json::array({before[0], before[2], before[3], before[4], before[5]}), {0, 2, 3, 4, 5}},
        {"equal names swapped places",
         json::array({before[0], before[1], before[2], before[4], before[3], before[5]}),
         {0, 1, 2, 4, 3, 5}},
        {"places out of range or twice",
         json::array({before[0], before[1], before[2], before[3], before[4], before[5]}),
         {0, 0, 99, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // previous is built again for every case, so nothing an earlier call did to it can carry
        // over.
        ServerList previous = build(before);
        const ServerList fresh = build(c.servers);
        const ServerList taken =
            ServerList::from_servers(state_servers({{"servers", c.servers}}), c.taken_from, previous);
        EXPECT_EQ(taken.entries, fresh.entries);
        // The lookup tables are compared as well as the entries, because one moved or added entry
        // shifts the indexes of those behind it.
        EXPECT_EQ(taken.entry_of_server, fresh.entry_of_server);
        EXPECT_EQ(taken.collections, fresh.collections);
        EXPECT_EQ(taken.index_by_id, fresh.index_by_id);
        EXPECT_EQ(taken.archived_count, fresh.archived_count);
    }
}

}  // namespace
}  // namespace trelvik
