// The workspaces page in the App's frame, headless: what each store card,
// member and invitation row offers, the comparison with its decisions and
// the reader of one long value.
#include <gtest/gtest.h>

#include "../shell/dialog_test_support.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

// A shared store as its administrator m1 sees it: online, with a second member, one open
// invitation and two profiles. Entries in extra replace whole top-level values, so passing
// "members" swaps the full list instead of adding to it.
json shared_context(json extra = json::object()) {
    json context = {{"id", "p1"},
                    {"name", "Betrieb"},
                    {"shared", true},
                    {"revision", 4},
                    {"role", "admin"},
                    {"connection", "online"},
                    {"memberId", "m1"},
                    {"profiles", json::array({{{"id", "p1"}, {"name", "Betrieb"}, {"joined", true}, {"cached", true}},
                                              {{"id", "p2"}, {"name", "Support"}, {"joined", true}}})},
                    {"members", json::array({{{"id", "m1"}, {"name", "Anna"}, {"role", "admin"}},
                                             {{"id", "m2"}, {"name", "Bruno"}, {"role", "editor"}}})},
                    {"invitations", json::array({{{"id", "i1"}, {"name", "Cora"}, {"role", "reader"}}})}};
    context.update(extra);
    return context;
}

class WorkspacesPage : public DialogFixture {
protected:
    // Feeds the context in as a snapshot reply, then opens the page and empties the log, so that
    // later checks see just what the clicks send. A test may call it again to switch to another
    // context.
    void open_page(json context) {
        push_ok("snapshot", sample_state(std::move(context)));
        drain();
        app->nav.open(Page::Workspaces);
        show();
        log->sent.clear();
    }
    // Searches the tree of the last drawn frame without stopping at a hit, so of several nodes
    // with one id the last is returned. Look the node up again after another draw.
    static const AccessNode* by_id(const std::string& id) {
        const AccessNode* found = nullptr;
        for (const AccessNode& node : access_tree().nodes())
            if (node.id == id) found = &node;
        return found;
    }
    // Draws before looking, so the click meets the state left by the previous step, but tests call
    // show() themselves before reading the result. The ASSERT ends just this helper, not the
    // calling test.
    void click_id(const std::string& id) {
        show();
        const AccessNode* node = by_id(id);
        ASSERT_TRUE(node) << id;
        const AccessNode copy = *node;
        press_at(copy);
    }
    // A missing control counts as disabled without failing, so where it matters that a control is
    // drawn, a test needs by_id() beside this.
    bool enabled(const std::string& id) {
        const AccessNode* node = by_id(id);
        return node && node->enabled;
    }
};

// Four profiles, four states: p1 joined with a cached copy, p2 prepared but not joined, p3 with an
// unconfirmed join, p4 revoked. The local store is open, so it has no button to open it.
TEST_F(WorkspacesPage, StoresListTheLocalStoreAndEveryProfileWithItsActions) {
    json context = {{"id", "local"},
                    {"profiles", json::array({{{"id", "p1"}, {"name", "Betrieb"}, {"joined", true}, {"cached", true}},
                                              {{"id", "p2"}, {"name", "Neu"}, {"recipient", "age1neu"}},
                                              {{"id", "p3"}, {"name", "Halb"}, {"pending", "join"}},
                                              {{"id", "p4"}, {"name", "Weg"}, {"joined", true}, {"revoked", true}}})}};
    open_page(context);
    EXPECT_TRUE(shown("heading", "Arbeitsbereiche"));
    EXPECT_TRUE(shown("text", "Ausgewählt"));  // the local store is open
    EXPECT_FALSE(by_id("open-local"));
    EXPECT_TRUE(by_id("prepare-inventory"));
    EXPECT_TRUE(by_id("open-p1") && by_id("offline-p1"));
    EXPECT_FALSE(by_id("offline-p4"));
    EXPECT_TRUE(by_id("join-p2") && !by_id("open-p2"));
    // A pending join keeps its join button, because the step can be repeated with the same
    // details.
    EXPECT_TRUE(by_id("join-p3"));
    EXPECT_TRUE(shown("text", "Einrichtung oder Beitritt ist noch unbestätigt. Mit denselben Angaben erneut prüfen."));
    EXPECT_TRUE(shown("text", "Zugang wurde entzogen"));
    EXPECT_TRUE(shown("text", "Diesen öffentlichen Empfangsschlüssel an die einladende Person geben:"));

    click_id("copy-recipient-p2");
    EXPECT_EQ(clipboard.text, "age1neu");
    // The recipient is a public key, so it is copied without the guard used for secrets.
    EXPECT_FALSE(app->secrets.clipboard_guard.armed());

    click_id("offline-p1");
    ASSERT_EQ(sent_methods(), Methods{"team-select"});
    EXPECT_EQ(last_sent().args, json({{"id", "p1"}, {"offline", true}}));
    EXPECT_TRUE(app->conn.workspace_switching);
}

TEST_F(WorkspacesPage, SetupButtonsPrepareAProfileAndOpenTheirForms) {
    open_page({{"id", "local"}, {"profiles", json::array({{{"id", "p2"}, {"name", "Neu"}, {"recipient", "age1"}}})}});
    click_id("prepare-inventory");
    EXPECT_EQ(sent_methods(), Methods{"team-prepare"});
    // Both flags outlive the request: when the reply with the new recipient arrives, they decide
    // that a form opens and that it is the inventory one.
    EXPECT_TRUE(app->team.prepare_opens_form && app->team.prepare_for_inventory);
    push_ok("team-prepare", {{"id", "p5"}, {"recipient", "age1"}});
    drain();
    show();
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_TRUE(shown("heading", "Support-Inventar freigeben"));
    click("button", "Abbrechen");
    EXPECT_FALSE(app->dialogs.form.has_value());

    // p2 already has its recipient, so the form opens at once, with no team-prepare in between.
    click_id("join-p2");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "team-join");
    show();
    const AccessNode* check = find("button", "Einladung prüfen");
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->enabled);  // no code typed yet
    EXPECT_TRUE(shown("text", "Vor dem Beitritt die Adresse des Teamdienstes prüfen."));
}

// Runs the same administrator twice, once online and once in a read-only offline copy, so that the
// differences come from write access and not from the role.
TEST_F(WorkspacesPage, MembersSectionGivesManagementOnlyToAWritingAdministrator) {
    open_page(shared_context());
    app->team.show_members_tab(true);
    show();
    EXPECT_TRUE(shown("text", "Verbunden · Administration"));
    EXPECT_TRUE(shown("text", "Dein Zugang"));
    // m1 is the signed-in member, and one's own entry gets no revoke button.
    EXPECT_FALSE(by_id("revoke-m1"));
    EXPECT_TRUE(enabled("revoke-m2"));
    EXPECT_TRUE(shown("text", "Cora · Lesen"));
    EXPECT_TRUE(enabled("invite") && enabled("show-i1"));

    click_id("show-i1");
    ASSERT_EQ(sent_methods(), Methods{"team-invitation-code"});
    EXPECT_EQ(last_sent().args, json({{"id", "i1"}}));
    take_sent();
    click_id("revoke-m2");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "team-revoke-member");
    // Without this the form would still be open over the page loaded next.
    app->dialogs.form.discard();

    // The same administrator in a read-only copy: everything drawn, nothing usable.
    open_page(shared_context({{"readOnly", true}, {"connection", "offline"}}));
    app->team.show_members_tab(true);
    show();
    EXPECT_FALSE(by_id("revoke-m2"));
    // The revoke button disappears, while show-i1 stays drawn but disabled; enabled() alone would
    // not tell the two apart, hence the by_id() check below.
    EXPECT_FALSE(enabled("invite"));
    EXPECT_FALSE(enabled("show-i1"));
    EXPECT_TRUE(by_id("show-i1"));
    EXPECT_TRUE(shown("text", "Offline-Kopie · Administration"));
}

// The kind of pending operation decides the offer: a pending write leads to the comparison, a
// pending invitation to a repeated confirmation, and neither shows the other's button.
TEST_F(WorkspacesPage, AnUnconfirmedOperationOffersWhatFitsIt) {
    open_page(shared_context({{"pending", "write"}, {"connection", "conflict"}}));
    app->team.show_members_tab(true);
    show();
    EXPECT_TRUE(shown("text", "Unbestätigter Vorgang"));
    EXPECT_TRUE(by_id("compare"));
    EXPECT_FALSE(shown("button", "Mitgliederänderung erneut bestätigen"));
    click_id("compare");
    EXPECT_EQ(sent_methods(), Methods{"team-compare"});

    open_page(shared_context({{"pending", "invite"}, {"pendingDetails", {{"name", "Dora"}}}}));
    app->team.show_members_tab(true);
    click("button", "Mitgliederänderung erneut bestätigen");
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "team-retry");
    EXPECT_FALSE(by_id("compare"));
}

TEST_F(WorkspacesPage, TheLocalStoreCardSwitchesBackUnlessADialogIsOpen) {
    open_page(shared_context());
    ASSERT_TRUE(by_id("open-local"));
    EXPECT_FALSE(by_id("prepare-inventory"));  // no inventory share out of a shared store
    // A revealed secret on screen counts as an open dialog: it blocks the switch, so nothing is
    // sent and no switching starts until it is wiped.
    app->secrets.revealed.replace("code", clock.now());
    click_id("open-local");
    EXPECT_TRUE(take_sent().empty());
    EXPECT_FALSE(app->conn.workspace_switching);
    app->secrets.revealed.wipe();
    click_id("open-local");
    EXPECT_TRUE(app->conn.workspace_switching);
    EXPECT_EQ(log->sent.back().method, "team-select");
    EXPECT_EQ(log->sent.back().args, json({{"id", "local"}, {"offline", false}}));
}

// Comparison reply with total conflicts keyed k0, k1 and so on. The three values of a field all
// differ, so neither side can be taken as unchanged. No conflictsTotal is set, so the count shown
// has to come from the list itself.
json conflicts(int total) {
    json c = {{"comparisonId", "c1"}, {"entries", json::array()}, {"conflicts", json::array()}};
    for (int i = 0; i < total; ++i)
        c["conflicts"].push_back({{"key", "k" + std::to_string(i)},
                                  {"collection", "servers"},
                                  {"title", "db-0" + std::to_string(i)},
                                  {"field", "host"},
                                  {"before", "10.0.0.5"},
                                  {"mine", "10.0.0.7"},
                                  {"theirs", "10.0.0.6"}});
    return c;
}

TEST_F(WorkspacesPage, DecisionsCountAndGateTheResolve) {
    open_page(shared_context({{"pending", "write"}, {"connection", "conflict"}}));
    // The reply is pushed without a click on "compare"; its arrival is enough to open the
    // comparison.
    push_ok("team-compare", conflicts(5));
    drain();
    show();
    EXPECT_TRUE(shown("heading", "Änderungen vergleichen"));
    EXPECT_TRUE(shown("text", "0 von 5 entschieden"));
    for (int i = 0; i < 3; ++i) click_id("mine-k" + std::to_string(i));
    show();
    EXPECT_TRUE(shown("text", "3 von 5 entschieden"));
    EXPECT_FALSE(find("button", "Geprüfte Änderungen übernehmen")->enabled);
    EXPECT_TRUE(shown("text", "Für jedes widersprüchliche Feld eine Fassung auswählen."));
    click_id("theirs-k0");  // a later choice replaces the earlier one
    EXPECT_EQ(app->team.comparison.choices.at("k0"), "theirs");
    show();
    EXPECT_TRUE(shown("text", "3 von 5 entschieden"));
    // The last two cards lie below the fold of the list.
    app->team.comparison.choices["k3"] = "theirs";
    app->team.comparison.choices["k4"] = "mine";
    show();
    EXPECT_TRUE(find("button", "Geprüfte Änderungen übernehmen")->enabled);
    EXPECT_FALSE(shown("text", "Für jedes widersprüchliche Feld eine Fassung auswählen."));
    take_sent();
    click("button", "Geprüfte Änderungen übernehmen");
    ASSERT_EQ(sent_methods(), Methods{"team-comparison-choices"});
    EXPECT_EQ(last_sent().args["choices"].size(), 5u);
    show();
    EXPECT_TRUE(shown("text", "Geprüfte Auswahl wird übernommen \u2026"));
    click("button", "Abbrechen");
    // Cancelling drops the queue of choices but keeps the comparison, so the user is back at the
    // decisions.
    EXPECT_FALSE(app->team.comparison.chunk_queue);
    show();
    EXPECT_TRUE(shown("heading", "Änderungen vergleichen"));

    // Only the resolve out, no queue: progress without "Abbrechen".
    app->conn.in_flight.insert("team-resolve");
    show();
    EXPECT_TRUE(shown("text", "Geprüfte Auswahl wird übernommen \u2026"));
    EXPECT_FALSE(shown("button", "Abbrechen"));
}

TEST_F(WorkspacesPage, AComparisonWithoutConflictsAndAReaderRoleWhichMayNotResolve) {
    open_page(shared_context({{"pending", "write"}}));
    // One changed entry and no conflict: nothing is left to decide, so the merge is open at once
    // and no counter is drawn.
    json none = {{"comparisonId", "c1"},
                 {"entries", json::array({{{"key", "e1"}, {"collection", "servers"}, {"title", "db-01"}}})},
                 {"conflicts", json::array()}};
    push_ok("team-compare", none);
    drain();
    show();
    EXPECT_TRUE(shown("tab", "Geänderte Einträge"));
    EXPECT_FALSE(by_id("Widersprüche (0)"));
    EXPECT_TRUE(shown("text",
                      "Keine widersprüchlichen Felder. Deine Änderungen können mit dem gemeinsamen Stand "
                      "zusammengeführt werden."));
    EXPECT_FALSE(shown("text", "0 von 0 entschieden"));
    EXPECT_TRUE(find("button", "Geprüfte Änderungen übernehmen")->enabled);
    EXPECT_TRUE(shown("button", "Server: db-01"));

    // Changes the role alone, so the locked button can only come from it: the comparison is still
    // open and free of conflicts.
    edit_state(*app, [&](json& s) { s["context"]["role"] = "reader"; });
    show();
    EXPECT_FALSE(find("button", "Geprüfte Änderungen übernehmen")->enabled);
    click("link", "Zurück zu Arbeitsbereichen");
    EXPECT_FALSE(app->team.comparison.comparison);
    EXPECT_TRUE(shown("heading", "Arbeitsbereiche"));
}

TEST_F(WorkspacesPage, TheAccessTreeNamesEverySideOfAChangeWithItsValue) {
    open_page(shared_context({{"pending", "write"}, {"connection", "conflict"}}));
    json comparison = conflicts(1);
    // Without "before" the page has to say "Nicht vorhanden" rather than show an empty value.
    comparison["conflicts"][0].erase("before");  // added on both sides
    // An array is shown as indented JSON, which gives the three lines expected for "theirs" below.
    comparison["conflicts"][0]["theirs"] = json::array({"a"});
    // Copied after the two edits, so the entry shares key k0 and its values with the conflict; the
    // ids differ by "entry" and "conflict".
    comparison["entries"].push_back(comparison["conflicts"][0]);
    push_ok("team-compare", comparison);
    drain();
    show();
    struct Side {
        std::string side, label, value;
    };
    const std::vector<Side> sides = {{"before", "Vorher", "Nicht vorhanden"},
                                     {"mine", "Mein Entwurf", "10.0.0.7"},
                                     {"theirs", "Gemeinsamer Stand", "[\n  \"a\"\n]"}};
    for (const Side& s : sides) {
        const AccessNode* node = by_id("value-conflict-k0-" + s.side);
        ASSERT_TRUE(node) << s.side;
        EXPECT_EQ(node->role, "text");
        EXPECT_EQ(node->label, s.label);
        EXPECT_EQ(node->value, s.value);
    }
    // An entry's values are there once its section is opened.
    click("tab", "Geänderte Einträge");
    EXPECT_FALSE(by_id("value-entry-k0-mine"));
    click_id("entry-k0");
    show();
    const AccessNode* mine = by_id("value-entry-k0-mine");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->value, "10.0.0.7");
}

TEST_F(WorkspacesPage, PagesOfConflictsKeepTheirDecisions) {
    open_page(shared_context({{"pending", "write"}}));
    json first = conflicts(16);
    // The reply holds 16 rows of 20, so the range text reads 1 to 16 and the next page starts at
    // offset 16.
    first["conflictsTotal"] = 20;
    push_ok("team-compare", first);
    drain();
    show();
    EXPECT_TRUE(shown("text", "Widersprüche: 1–16 von 20"));
    EXPECT_FALSE(enabled("conflicts-previous"));
    click_id("mine-k0");
    click_id("conflicts-next");
    ASSERT_EQ(log->sent.back().method, "team-comparison-page");
    EXPECT_EQ(log->sent.back().args["conflictOffset"], 16);
    show();
    EXPECT_FALSE(enabled("conflicts-next"));  // one page request at a time
    json second = {
        {"comparisonId", "c1"}, {"conflicts", json::array()}, {"conflictOffset", 16}, {"conflictsTotal", 20}};
    // Keys k16 to k19 with offset 16 give the range 17 to 20.
    for (int i = 16; i < 20; ++i) second["conflicts"].push_back({{"key", "k" + std::to_string(i)}, {"title", "x"}});
    push_ok("team-comparison-page", second);
    drain();
    show();
    EXPECT_TRUE(shown("text", "Widersprüche: 17–20 von 20"));
    // k0 is no longer among the rows of this page, yet its decision counts, and the total is 20
    // rather than the 4 rows shown.
    EXPECT_TRUE(shown("text", "1 von 20 entschieden"));
}

TEST_F(WorkspacesPage, TheReaderShowsSectionsAndCopiesASecretUnderTheGuard) {
    open_page(shared_context({{"pending", "write"}}));
    json c = conflicts(1);
    // hidden keeps the values out of the card, and valueInfo marks just the "theirs" side as
    // truncated, the one the reader opens below.
    c["conflicts"][0]["hidden"] = true;
    c["conflicts"][0]["field"] = "secret";
    c["conflicts"][0]["valueInfo"] = {{"theirs", {{"truncated", true}}}};
    push_ok("team-compare", c);
    drain();
    show();
    EXPECT_TRUE(shown("text", "Geheimer Inhalt bleibt verborgen."));
    EXPECT_TRUE(shown("text", "Vorschau gekürzt"));
    take_sent();
    click_id("read-conflict-k0-theirs");
    ASSERT_EQ(sent_methods(), Methods{"team-comparison-value"});
    show();
    EXPECT_TRUE(shown("heading", "Vollständiger Vergleichswert"));
    // Built from collection, title and field, so the reader names its source before any text has
    // arrived.
    EXPECT_TRUE(shown("text", "Server · db-00 · Geheimnis"));
    EXPECT_TRUE(shown("text", "Abschnitt 1"));
    EXPECT_TRUE(find("button", "Zurück zum Vergleich")->enabled);  // also while loading
    EXPECT_FALSE(enabled("comparison-value-next"));

    push_ok("team-comparison-value",
            {{"comparisonId", "c1"},
             {"value",
              {{"kind", "conflict"}, {"key", "k0"}, {"side", "theirs"}, {"offset", 0}, {"text", "Geheimer Inhalt"}}}});
    drain();
    show();
    EXPECT_FALSE(enabled("comparison-value-next"));  // no nextOffset
    EXPECT_FALSE(find("button", "Voriger Abschnitt")->enabled);
    // Ctrl+C in the section's view goes under the guard as well.
    click("textbox", "Abschnitt");
    press_key(GLFW_KEY_C, true);
    EXPECT_EQ(clipboard.text, "Geheimer Inhalt");
    EXPECT_TRUE(app->secrets.clipboard_guard.armed());
    // The guard is checked by digest, so it must belong to this very text and not to an earlier
    // copy.
    EXPECT_EQ(app->secrets.clipboard_guard.digest, sha256_digest("Geheimer Inhalt"));
    // Resets the first copy, so the checks below speak for the button and not for Ctrl+C.
    app->secrets.clear_copied();
    click("button", "Abschnitt kopieren");
    EXPECT_EQ(clipboard.text, "Geheimer Inhalt");
    EXPECT_TRUE(app->secrets.clipboard_guard.armed());
    click("button", "Zurück zum Vergleich");
    EXPECT_TRUE(shown("heading", "Änderungen vergleichen"));
}

}  // namespace
}  // namespace trelvik::testing
