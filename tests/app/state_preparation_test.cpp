#include "app/state_preparation.hpp"

#include <unistd.h>

#include <thread>

#include "app/server_directory.hpp"
#include "app_fixture.hpp"
#include "link/wire.hpp"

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
        EXPECT_EQ(app->state(), directory_state());
        const ServerList expected = built_in_frame(*app, app->state());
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
        EXPECT_EQ(app->state()["servers"][0]["purpose"], "Neu");
        EXPECT_FALSE(app->views.sidebar.server_list.has_value());
        // The frame builds it from the installed state, as without preparation.
        const ServerList expected = built_in_frame(*app, app->state());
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

    EXPECT_EQ(app->state(), last);
    ASSERT_TRUE(app->views.sidebar.server_list.has_value());
    EXPECT_EQ(app->views.sidebar.server_list->entries.size(), 4u);
    const ServerList expected = built_in_frame(*app, app->state());
    expect_same_list(refreshed_server_list(*app), expected);
}

// The link's reader over `lines` (written into a pipe), with the App's preparation hook
// wrapped so that the test sees which "servers" node each list was built from.
struct ReaderRun {
    std::vector<BackendEvent> events;
    std::vector<const json*> prepared_from;
};
ReaderRun read_through_reader(const std::string& lines, std::shared_ptr<wire::PendingTable> pending) {
    ReaderRun run;
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread feeder([fd = fds[1], &lines] {
        std::size_t done = 0;
        while (done < lines.size()) {
            const ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    auto channel = std::make_shared<wire::EventChannel>(nullptr);
    wire::run_response_reader(
        fds[0], channel, std::move(pending),
        [&](std::string_view method, const json& result, const ReplyOrigin& origin) {
            std::any prepared = prepare_state_reply(method, result, origin);
            if (auto* list = std::any_cast<PreparedServerList>(&prepared)) run.prepared_from.push_back(list->servers);
            return prepared;
        },
        wire::kMaxLineBytes);
    feeder.join();
    run.events = channel->drain();
    return run;
}

std::string reply_line(std::uint64_t id, const json& result) {
    return json{{"id", id}, {"ok", true}, {"result", result}}.dump() + "\n";
}

// The state reaches the App as the value the reader parsed: the node the reader's
// preparation saw is the very node the App then holds, and its list is installed with it.
TEST_F(StatePreparation, TheReaderParsesTheStateTheAppInstallsWithoutACopy) {
    unlock();
    auto pending = std::make_shared<wire::PendingTable>();
    pending->insert(1, {"snapshot", "", RequestRoute{app->conn.generation, std::nullopt}});
    pending->insert(2, {"snapshot", "", RequestRoute{app->conn.generation - 1, std::nullopt}});
    json stale = directory_state("Veraltet");
    ReaderRun run = read_through_reader(reply_line(1, directory_state("Neu")) + reply_line(2, stale), pending);

    ASSERT_EQ(run.events.size(), 3u);  // both replies, then the end of the stream
    ASSERT_EQ(run.prepared_from.size(), 2u);
    EXPECT_EQ(run.prepared_from[0], &run.events[0].result["servers"]);
    ASSERT_EQ(run.events[2].method, "fatal");
    // The replies as they arrive, without the end of the test's stream.
    for (std::size_t i = 0; i < 2; ++i) log->waiting.push_back(std::move(run.events[i]));
    drain();

    // The later reply of an earlier generation is dropped with its list.
    EXPECT_EQ(app->state(), directory_state("Neu"));
    EXPECT_EQ(&app->state()["servers"], run.prepared_from[0]);
    ASSERT_TRUE(app->views.sidebar.server_list.has_value());
    EXPECT_EQ(app->views.sidebar.server_list->entries.size(), 5u);
    const ServerList expected = built_in_frame(*app, app->state());
    expect_same_list(refreshed_server_list(*app), expected);
}

// A state reply that is not JSON ends the connection as before: nothing of it is
// installed, the App locks and keeps no state.
TEST_F(StatePreparation, ABrokenStateReplyEndsTheConnectionAndInstallsNothing) {
    const struct {
        const char* name;
        std::string line;
        const char* fatal;
    } cases[] = {
        {"cut off", reply_line(1, directory_state()).substr(0, 120) + "\n", wire::kFatalInvalid},
        {"a second value after it", reply_line(1, directory_state()).insert(0, "[1] "), wire::kFatalInvalid},
        {"not UTF-8", "{\"id\":1,\"ok\":true,\"result\":{\"servers\":[{\"id\":\"\xFF\"}]}}\n", wire::kFatalTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app = make_app();
        unlock();
        auto pending = std::make_shared<wire::PendingTable>();
        pending->insert(1, {"snapshot", "", RequestRoute{app->conn.generation, std::nullopt}});
        ReaderRun run = read_through_reader(c.line, pending);
        EXPECT_TRUE(run.prepared_from.empty());
        ASSERT_EQ(run.events.size(), 1u);
        EXPECT_EQ(run.events[0].method, "fatal");
        EXPECT_EQ(run.events[0].error, c.fatal);
        for (auto& e : run.events) log->waiting.push_back(std::move(e));
        drain();
        EXPECT_FALSE(app->unlocked);
        EXPECT_EQ(app->state(), json::object());
        EXPECT_EQ(app->error_message, c.fatal);
    }
}

// A state read against the texts of the state before: the reader prepares no list while
// its taken servers are places to fill; once they are filled, the entries of those
// servers come from the list built before, the others are built anew, and the list is
// the one a fresh build gives.
TEST_F(StatePreparation, EntriesOfServersTakenOverComeFromTheListBefore) {
    auto reply_text = [](const json& state) {
        return json{{"id", 1}, {"ok", true}, {"result", state}}.dump() + std::string(wire::kLinePadding, ' ');
    };
    auto read = [](const std::string& text, StateHandback* previous, RecordTexts& texts) {
        wire::RecordReuse reuse{previous, &texts};
        auto value = wire::parse_padded_line(std::string_view(text.data(), text.size() - wire::kLinePadding), reuse);
        EXPECT_TRUE(value.has_value());
        texts.line.assign(text);
        return std::move((*value)["result"]);
    };
    const std::string first_text = reply_text(directory_state());
    auto first_texts = std::make_shared<RecordTexts>();
    json first = read(first_text, nullptr, *first_texts);
    ServerList first_list = std::any_cast<PreparedServerList>(prepare_state_reply("snapshot", first)).list;
    const std::size_t changed = first_list.entry_of_server[0];  // s1, whose purpose changes
    const std::size_t kept = first_list.entry_of_server[2];     // s3

    json next_state = directory_state("Datenbank");
    StateHandback offered{nullptr, first_texts};
    RecordTexts texts;
    json next = read(reply_text(next_state), &offered, texts);
    EXPECT_FALSE(prepare_state_reply("snapshot", next, ReplyOrigin{&texts}).has_value());
    ASSERT_TRUE(wire::fill_taken_records(next, texts, &first, first_texts.get()));
    ASSERT_EQ(next, next_state);
    const std::optional<ServerList> list = list_taking_over(next, texts, first_list);
    ASSERT_TRUE(list);

    const ServerList fresh = ServerList::from_servers(state_servers(next));
    expect_same_list(*list, fresh);
    EXPECT_EQ(list->entry_of_server, fresh.entry_of_server);
    EXPECT_TRUE(first_list.entries[kept].id.empty());  // taken over
    EXPECT_EQ(first_list.entries[changed].id, "s1");   // built anew in its place
    EXPECT_EQ(list->find("s1")->search, fresh.find("s1")->search);

    // Nothing came over: nothing to take, the list is built when a page needs it.
    RecordTexts fresh_texts;
    const json alone = read(reply_text(next_state), nullptr, fresh_texts);
    EXPECT_FALSE(list_taking_over(alone, fresh_texts, first_list));
}

}  // namespace
}  // namespace trelvik::testing
