/*
 * Exercises what happens to the App's session when a state arrives, is reset or is locked. Replies
 * are queued in log->waiting and applied by drain(); a reset raises conn.generation, so a reply
 * queued under an earlier number is dropped. A state of another store resets the session first,
 * while one of the same store leaves forms, searches and page alone. Closing or replacing a form
 * hands its edit lease back through log->sent, which a reset does not do. The last test follows
 * the texts of a shown state to the link and back, so that unchanged records move into the next
 * state.
 */
#include "app/server_directory.hpp"
#include "app_fixture.hpp"
#include "link/wire.hpp"

namespace trelvik::testing {
namespace {

class StateApply : public AppFixture {};

// Every member checked as emptied below is first given a value here, since a check on a member
// that was empty from the start would prove nothing. A member newly added to the session needs a
// line in both halves.
TEST_F(StateApply, ResetEmptiesTheSessionAndKeepsWhatOutlivesIt) {
    unlock();
    app->nav.open_for_server("s2", Page::AllKeys);
    app->nav.enter_live_session(Page::SshConsole);
    app->nav.select("s1");
    app->sessions.ssh.connected = true;
    app->sessions.ssh.session_id = "ssh-1";
    app->sessions.ssh.server_id = "s1";
    app->sessions.ssh.pending_input = {1, 2, 3};
    app->sessions.vnc.connected = true;
    app->sessions.vnc.password = "vnc-secret";
    app->sessions.vnc.input.pressed.insert(65);
    app->secrets.reveal_next(true);
    app->dialogs.shown_approval = "a1";
    app->secrets.revealed.replace("shown secret", clock.now());
    app->dialogs.output_dialog = std::make_pair(std::string("t"), std::string("x"));
    app->dialogs.preview = json::object();
    app->dialogs.host_key_scan = json::object();
    app->views.update_check = json::object();
    app->views.update_error = "e";
    app->views.sidebar.search = "web";
    app->views.list_searches.key_search = "rsa";
    app->nav.show_favorites_only(true);
    app->nav.show_archive(true);
    app->nav.filter_collection("Kunden");
    app->conn.workspace_switching = true;
    app->team.comparison.comparison = json::object();
    app->dialogs.palette.open = true;
    app->secrets.passphrase = "kept until the lock";
    app->error_message = "x";
    app->info_message = "y";
    app->conn.in_flight.insert("snapshot");
    open_form();
    // Copied before the reset, which has to raise the number by exactly one.
    const auto generation = app->conn.generation;

    // With false the open form is dropped; the next test passes true and keeps it.
    app->reset_state(false);

    EXPECT_EQ(app->conn.generation, generation + 1);
    EXPECT_TRUE(app->conn.in_flight.empty());
    EXPECT_EQ(app->state(), json::object());
    EXPECT_TRUE(app->conn.awaiting_state);
    EXPECT_EQ(app->nav.page(), Page::Overview);
    EXPECT_TRUE(app->nav.selected_server_id().empty());
    EXPECT_FALSE(app->nav.previous_server());
    // The console cannot outlive its session, so the page falls back to Overview, but the page
    // noted when the live session was entered stays. The server noted with it belongs to the old
    // state and goes.
    EXPECT_EQ(app->nav.previous_page(), Page::AllKeys);
    EXPECT_FALSE(app->sessions.ssh.connected);
    EXPECT_TRUE(app->sessions.ssh.session_id.empty());
    EXPECT_TRUE(app->sessions.ssh.server_id.empty());
    EXPECT_TRUE(app->sessions.ssh.pending_input.empty());
    EXPECT_FALSE(app->sessions.vnc.connected);
    EXPECT_TRUE(app->sessions.vnc.password.empty());
    EXPECT_TRUE(app->sessions.vnc.input.pressed.empty());
    EXPECT_FALSE(app->secrets.copy_on_reveal());
    EXPECT_FALSE(app->dialogs.shown_approval);
    EXPECT_TRUE(app->secrets.revealed.text.empty());
    EXPECT_FALSE(app->dialogs.output_dialog || app->dialogs.preview || app->dialogs.host_key_scan);
    EXPECT_FALSE(app->views.update_check || app->views.update_error);
    EXPECT_TRUE(app->views.sidebar.search.empty());
    EXPECT_TRUE(app->views.list_searches.key_search.empty());
    EXPECT_FALSE(app->nav.favorites_only() || app->nav.archive_view() || app->nav.sidebar_collection());
    EXPECT_FALSE(app->conn.workspace_switching);
    EXPECT_FALSE(app->team.comparison.comparison);
    EXPECT_FALSE(app->dialogs.palette.open);
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_TRUE(app->error_message.empty() && app->info_message.empty());
    // A reset alone leaves the passphrase; it is enter_locked() that wipes it, as a later test
    // shows.
    EXPECT_EQ(app->secrets.passphrase, "kept until the lock");
    EXPECT_TRUE(app->unlocked);
    EXPECT_TRUE(log->sent.empty());  // a reset returns no edit lease
}

// The token has to stay in the form's params, because closing the form reads it from there to hand
// the lease back. Typed values stay as well.
TEST_F(StateApply, ResetCanKeepTheFormWithItsLease) {
    unlock();
    open_form("save-note", "lease-1").fields.push_back(FormField{"title", "Titel", "typed"});
    app->reset_state(true);
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->params["editToken"], "lease-1");
    EXPECT_EQ(app->dialogs.form->fields[0].value.view(), "typed");
    EXPECT_TRUE(log->sent.empty());
}

// The console, the viewer and a collection show something of the session that a reset has just
// emptied. The other three pages in the table can stand without it.
TEST_F(StateApply, PagesThatNeedTheSessionFallBackToOverview) {
    const std::pair<Page, Page> cases[] = {{Page::SshConsole, Page::Overview}, {Page::VncViewer, Page::Overview},
                                           {Page::Collection, Page::Overview}, {Page::Home, Page::Home},
                                           {Page::AllKeys, Page::AllKeys},     {Page::Settings, Page::Settings}};
    for (auto [before, after] : cases) {
        app->nav.open(before);
        app->reset_state(false);
        EXPECT_EQ(app->nav.page(), after) << page_title(before);
    }
}

TEST_F(StateApply, AnEventOfAnEarlierGenerationIsIgnored) {
    unlock();
    // Queued under the present generation; the two resets then move the App two numbers on before
    // drain() looks at the reply, so its state is not installed.
    push_ok("snapshot", sample_state({{"id", "other"}}));
    app->reset_state(false);
    app->reset_state(false);
    drain();
    EXPECT_EQ(app->state(), json::object());
}

// The id in the context decides, not the revision: "local" at revision 8 is the same store with
// newer contents, while "team-2" is another one.
TEST_F(StateApply, AnotherStoreResetsTheSessionTheSameStoreKeepsIt) {
    unlock();
    app->nav.open(Page::AllKeys);
    app->views.sidebar.search = "web";
    open_form();
    const auto generation = app->conn.generation;

    app->apply_workspace_state(sample_state({{"id", "local"}, {"revision", 8}}));
    EXPECT_EQ(app->conn.generation, generation);
    EXPECT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->views.sidebar.search, "web");
    EXPECT_EQ(app->nav.page(), Page::AllKeys);

    app->apply_workspace_state(sample_state({{"id", "team-2"}}));
    EXPECT_EQ(app->conn.generation, generation + 1);
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_TRUE(app->views.sidebar.search.empty());
    // The reset on the way sets this flag, and the state that caused the reset clears it again.
    // The App also stays unlocked, because a change of store is no lock.
    EXPECT_FALSE(app->conn.awaiting_state);
    EXPECT_TRUE(app->unlocked);
    EXPECT_EQ(app->state()["context"]["id"], "team-2");
}

// A selected id that is still in the list stays, even if archived, as "a" does in the first row.
// Otherwise the first server not archived is taken: for "zz" the archived "a" is passed over and
// "b" chosen. The last three rows feed malformed members: the number 4 as id selects the empty
// text, the text "true" does not count as archived, and a list that is no array counts as having
// no servers.
TEST_F(StateApply, SelectionRepairTable) {
    struct Case {
        const char* name;
        Page page;
        std::string selected;
        json servers;
        std::string expected;
    };
    const json two = json::array({{{"id", "a"}, {"archived", true}}, {{"id", "b"}}});
    const Case cases[] = {
        {"kept when present", Page::Overview, "a", two, "a"},
        {"first not archived when gone", Page::Overview, "zz", two, "b"},
        {"none on the home page", Page::Home, "zz", two, ""},
        {"none when all archived", Page::Overview, "zz", json::array({{{"id", "a"}, {"archived", true}}}), ""},
        {"id not a text selects the empty text", Page::Overview, "zz", json::array({{{"id", 4}}}), ""},
        {"archived must be the boolean", Page::Overview, "", json::array({{{"id", "c"}, {"archived", "true"}}}), "c"},
        {"servers not an array", Page::Overview, "a", json("x"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The selection and the page have to be in place before the state is applied, since the
        // repair works on both; on the home page it selects nothing.
        app->nav.open_for_server(c.selected, c.page);
        app->apply_workspace_state({{"context", {{"id", "local"}}}, {"servers", c.servers}});
        EXPECT_EQ(app->nav.selected_server_id(), c.expected);
    }
}

TEST_F(StateApply, EnterLockedReturnsToTheLockScreenAndWipesThePassphrases) {
    unlock();
    app->nav.open(Page::AllKeys);
    app->secrets.passphrase = "correct horse";
    app->secrets.passphrase_repeat = "correct horse";
    app->enter_locked();
    EXPECT_FALSE(app->unlocked);
    EXPECT_EQ(app->nav.page(), Page::Home);
    EXPECT_TRUE(app->secrets.passphrase.empty());
    EXPECT_TRUE(app->secrets.passphrase_repeat.empty());
    EXPECT_TRUE(app->conn.awaiting_state);
}

TEST_F(StateApply, CloseFormHandsBackANonEmptyLeaseOnce) {
    unlock();
    // An empty token means that no lease is held, so closing sends nothing.
    open_form("save-note", "");
    app->dialogs.close_form();
    EXPECT_TRUE(log->sent.empty());

    open_form("save-note", "lease-7");
    app->dialogs.close_form();
    EXPECT_FALSE(app->dialogs.form.has_value());
    ASSERT_EQ(sent_methods(), std::vector<std::string>{"team-edit-end"});
    EXPECT_EQ(last_sent().args, json({{"editToken", "lease-7"}}));
    EXPECT_FALSE(last_sent().route.request_id);

    open_form("save-note", "lease-8");
    app->dialogs.close_form();  // the first return is still under way: the gate drops this one
    // log->sent is not cleared in between, so the one entry counted here and below is still the
    // return of lease-7.
    EXPECT_EQ(log->sent.size(), 1u);

    app->dialogs.close_form();  // no form: nothing
    EXPECT_EQ(log->sent.size(), 1u);
}

TEST_F(StateApply, AFormReplacedInTheSlotStillHandsBackItsLease) {
    unlock();
    open_form("save-note", "lease-1");
    app->dialogs.open_form(Form::create("Andere", "save-server"));
    ASSERT_EQ(sent_methods(), std::vector<std::string>{"team-edit-end"});
    EXPECT_EQ(last_sent().args["editToken"], "lease-1");
    EXPECT_EQ(app->dialogs.form->title, "Andere");

    // The answer ends the first return. Without it the gate would drop the return of lease-2, as
    // it drops that of lease-8 in the test above.
    push_ok("team-edit-end", nullptr);
    drain();
    log->sent.clear();
    app->dialogs.form->params["editToken"] = "lease-2";
    app->dialogs.close_form();
    EXPECT_EQ(sent_methods(), std::vector<std::string>{"team-edit-end"});
}

// A state reply as the reader hands it on, read against what the App offered the link.
BackendEvent read_state(BackendEvent e, const json& state, StateHandback* offered) {
    // The parser is handed a view that ends before the padding, but the padding has to be there
    // behind it in the same buffer.
    const std::string text =
        json{{"id", 1}, {"ok", true}, {"result", state}}.dump() + std::string(wire::kLinePadding, ' ');
    auto texts = std::make_shared<RecordTexts>();
    wire::RecordReuse reuse{offered, texts.get()};
    auto value = wire::parse_padded_line(std::string_view(text.data(), text.size() - wire::kLinePadding), reuse);
    EXPECT_TRUE(value.has_value());
    // Filled after the parse and with the padding included. The texts then travel with the event,
    // because the App needs them to fill places whose records were taken over.
    texts->line.assign(text);
    e.ok = true;
    e.result = std::move((*value)["result"]);
    e.texts = std::move(texts);
    return e;
}

// The link gets the texts of the state shown, not a tree, and not the line they were read
// from either: that goes to the reader for a later line. The records of the next state
// found there are taken from the state shown, the very nodes and not copies, and so are
// the entries of its server list.
TEST_F(StateApply, TheShownStatesTextsGoToTheLinkAndItsUnchangedRecordsMoveOver) {
    unlock();
    // Nothing is offered yet, so the first state is read wholly from its own text.
    BackendEvent first = read_state(event("snapshot"), sample_state(), nullptr);
    const void* first_line = first.texts->line.data();
    log->waiting.push_back(std::move(first));
    drain();
    auto offered = log->handbacks.take();
    ASSERT_TRUE(offered);
    EXPECT_TRUE(offered->tree.is_null());
    EXPECT_EQ(offered->texts, app->state_texts());
    EXPECT_TRUE(offered->texts->line.empty());
    // Taking the block removes it from the handbacks, which is why it is put back below. Its
    // address shows that it is the first line's buffer and not a copy.
    secure::SecretString block = log->handbacks.take_line_block();
    EXPECT_EQ(static_cast<const void*>(block.data()), first_line);
    log->handbacks.keep_line_block(block);
    // The address of the object is noted, since comparing values could not tell a moved node from
    // an equal copy.
    const void* unchanged = app->state()["servers"][1].get_ptr<const json::object_t*>();
    // Builds the sidebar's list now, so that there are entries for the next state to take over.
    refreshed_server_list(*app);

    json second = sample_state();
    // Only server 0 changes, so server 1 can come from the state shown.
    second["servers"][0]["name"] = "gamma";
    BackendEvent e = read_state(event("snapshot"), second, &*offered);
    EXPECT_TRUE(e.result["servers"][1].is_null());  // a place to fill
    log->waiting.push_back(std::move(e));
    drain();
    EXPECT_EQ(app->state(), second);
    EXPECT_EQ(app->state()["servers"][1].get_ptr<const json::object_t*>(), unchanged);
    EXPECT_EQ(app->state_texts()->unfilled, 0u);
    ASSERT_TRUE(app->views.sidebar.server_list);
    EXPECT_EQ(app->views.sidebar.server_list->entries, ServerList::from_servers(state_servers(app->state())).entries);
    auto now_offered = log->handbacks.take();
    ASSERT_TRUE(now_offered);
    EXPECT_EQ(now_offered->texts, app->state_texts());

    // Read against texts no longer shown: its records are read from its own text.
    json third = sample_state();
    third["servers"][1]["host"] = "10.0.0.3";
    // offered still names the texts of the first state, which the second has replaced in the
    // meantime.
    log->waiting.push_back(read_state(event("snapshot"), third, &*offered));
    drain();
    EXPECT_EQ(app->state(), third);

    // Another reply than a state has its places read from its own text too, and the state
    // shown keeps its records.
    const json before = app->state();
    log->waiting.push_back(read_state(event("list-audit"), third, &*now_offered));
    // The same texts once more, in a handback built by hand: the first audit reply was read
    // against what the link was offered, this one against the App's own pointer. Neither may take
    // records out of the state.
    StateHandback texts_now{nullptr, app->state_texts()};
    log->waiting.push_back(read_state(event("list-audit"), third, &texts_now));
    drain();
    EXPECT_EQ(app->state(), before);

    // A reset (a lock, another store) takes back what the link still holds.
    app->reset_state(false);
    EXPECT_FALSE(app->state_texts());
    EXPECT_FALSE(log->handbacks.take());
}

}  // namespace
}  // namespace trelvik::testing
