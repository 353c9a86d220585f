#include "app/state_preparation.hpp"

#include "app/server_directory.hpp"
#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

class StatePreparation : public AppFixture {
protected:
    // As the reader does it: the hook runs on the parsed result, which then moves
    // into the event beside what the hook built.
    void push_prepared(BackendEvent e, json result) {
        e.ok = true;
        e.prepared = prepare_state_reply(e.method, result);
        e.result = std::move(result);
        log->waiting.push_back(std::move(e));
    }
};

// Servers out of directory order, in two collections (one differing only in case),
// with a favourite, an archived one, an environment and a repeated id.
json directory_state(const std::string& purpose = "Web") {
    return {{"context", {{"id", "local"}}},
            {"servers", json::array({{{"id", "s1"}, {"name", "web-10"}, {"project", "Kunde"}, {"purpose", purpose}},
                                     {{"id", "s2"}, {"name", "web-9"}, {"project", "Kunde"}, {"favorite", true}},
                                     {{"id", "s3"}, {"name", "db"}, {"project", "kunde"}, {"environment", "prod"}},
                                     {{"id", "s4"}, {"name", "alt"}, {"archived", true}},
                                     {{"id", "s2"}, {"name", "web-2"}, {"host", "10.0.0.2"}}})},
            {"keys", json::array()},
            {"credentials", json::array()}};
}

// The list of `state` as the frame builds it when none was prepared, refreshed
// against the App's filters.
ServerList built_in_frame(App& app, const json& state) {
    ServerList list = ServerList::from_servers(state_servers(state));
    refresh_server_list(app, list);
    return list;
}

void expect_same_list(const ServerList& a, const ServerList& b) {
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.collections, b.collections);
    EXPECT_EQ(a.environments, b.environments);
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.index_by_id, b.index_by_id);
    EXPECT_EQ(a.row_of_server, b.row_of_server);
    EXPECT_EQ(a.row_of_collection, b.row_of_collection);
    EXPECT_EQ(a.archived_count, b.archived_count);
    EXPECT_EQ(a.other_mode_matches, b.other_mode_matches);
}

TEST_F(StatePreparation, TheStateRepliesInstallTheListBuiltFromTheirServers) {
    for (const char* method : {"snapshot", "unlock", "team-refresh", "team-select"}) {
        SCOPED_TRACE(method);
        app = make_app();
        unlock();
        app->views.sidebar.search = "web";
        push_prepared(event(method), directory_state());
        drain();
        // In place as soon as the state is, before any frame ran.
        ASSERT_TRUE(app->views.sidebar.server_list.has_value());
        EXPECT_EQ(app->state, directory_state());
        const ServerList expected = built_in_frame(*app, app->state);
        expect_same_list(refreshed_server_list(*app), expected);
        EXPECT_EQ(app->views.sidebar.server_list->entries.size(), 5u);
    }
}

TEST_F(StatePreparation, OtherRepliesPrepareNothing) {
    for (const char* method : {"status", "save-server", "team-compare", "list-backups"})
        EXPECT_FALSE(prepare_state_reply(method, directory_state()).has_value()) << method;
    for (const json& result : {json::object(), json{{"servers", "x"}}, json(nullptr)})
        EXPECT_FALSE(prepare_state_reply("snapshot", result).has_value()) << result.dump();
}

TEST_F(StatePreparation, AListNotBuiltFromTheInstalledStateIsNeverInstalled) {
    struct Case {
        const char* name;
        std::function<std::any(const json& next)> prepared;
    };
    const json older = directory_state("Alt");  // same servers, one member differs
    const std::vector<Case> cases = {
        {"built from an older state", [&](const json&) { return prepare_state_reply("snapshot", older); }},
        {"built from an equal copy", [&](const json& next) { return prepare_state_reply("snapshot", json(next)); }},
        {"not a server list", [&](const json&) { return std::any(std::string("Liste")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app = make_app();
        unlock();
        json next = directory_state("Neu");
        BackendEvent e = event("snapshot");
        e.ok = true;
        e.prepared = c.prepared(next);
        e.result = std::move(next);
        log->waiting.push_back(std::move(e));
        drain();
        EXPECT_EQ(app->state["servers"][0]["purpose"], "Neu");
        EXPECT_FALSE(app->views.sidebar.server_list.has_value());
        // The frame builds it from the installed state, as without preparation.
        const ServerList expected = built_in_frame(*app, app->state);
        expect_same_list(refreshed_server_list(*app), expected);
    }
}

TEST_F(StatePreparation, EachStateOfABatchBringsItsOwnListAndADroppedStateItsListWithIt) {
    unlock();
    push_prepared(event("snapshot"), directory_state("Erster"));
    json last = directory_state("Zweiter");
    last["servers"].erase(0);
    push_prepared(event("snapshot"), last);
    // A reply of an earlier generation is not applied, nor is its list.
    BackendEvent stale = event("snapshot");
    stale.route.generation = app->conn.generation - 1;
    push_prepared(std::move(stale), json{{"context", {{"id", "local"}}}, {"servers", json::array()}});
    drain();

    EXPECT_EQ(app->state, last);
    ASSERT_TRUE(app->views.sidebar.server_list.has_value());
    EXPECT_EQ(app->views.sidebar.server_list->entries.size(), 4u);
    const ServerList expected = built_in_frame(*app, app->state);
    expect_same_list(refreshed_server_list(*app), expected);
}

}  // namespace
}  // namespace trelvik::testing
