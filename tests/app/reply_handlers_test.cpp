/*
 * Checks what each backend reply does to the App: which state it installs, which form, page or
 * dialog it opens or closes, and which requests follow. push_ok() queues a reply and nothing
 * changes before drain() hands it over. A reply for a form names it by id, either beside the
 * result or as requestId inside it, and one with a different id must leave the open form alone.
 * Some tests empty conn.in_flight by hand, so that an unanswered request does not hold back the
 * next of its kind.
 */
#include "app_fixture.hpp"
#include "app/secret_guard.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

class Replies : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        unlock();
    }
    // Puts the value under "workspace", as in a real status. The whole result, and not just this
    // part, is what app->status holds afterwards.
    void status_reply(json workspace) {
        push_ok("status", {{"workspace", std::move(workspace)}});
        drain();
    }
};

TEST_F(Replies, StatusAsksForASnapshotOnlyWhenTheRevisionMoves) {
    status_reply({{"unlocked", true}, {"catalogRevision", 1}});  // same as in unlock()
    EXPECT_TRUE(log->sent.empty());
    status_reply({{"unlocked", true}, {"catalogRevision", 2}});
    EXPECT_EQ(take_sent(), Methods{"snapshot"});
    // The snapshot asked for above has no answer yet. If it stayed marked as under way, the empty
    // log below might be due to that and not to the running switch.
    app->conn.in_flight.clear();
    app->conn.workspace_switching = true;
    status_reply({{"unlocked", true}, {"catalogRevision", 3}});
    EXPECT_TRUE(log->sent.empty());
    // The status is taken over even during a switch; only the snapshot is held back.
    EXPECT_EQ(app->status["workspace"]["catalogRevision"], 3);
}

TEST_F(Replies, TheFirstStatusOfAnUnlockedStoreAsksForASnapshot) {
    // A new App has no revision to compare with, so revision 1, which caused no request in the
    // test above, causes one here.
    app = make_app();
    log->sent.clear();
    status_reply({{"unlocked", true}, {"catalogRevision", 1}});
    EXPECT_EQ(sent_methods(), Methods{"snapshot"});
}

TEST_F(Replies, AStoreNoticeInTheStatusIsShownAsItComes) {
    const std::string notice = "Der letzte Eintrag wurde verworfen.";
    push_ok("status", {{"workspace", {{"unlocked", true}, {"catalogRevision", 1}}}, {"storeNotice", notice}});
    drain();
    EXPECT_EQ(app->info_message, notice);
    // The backend hands it out once; the statuses after it leave the message alone.
    push_ok("status", {{"workspace", {{"unlocked", true}, {"catalogRevision", 1}}}, {"storeNotice", ""}});
    drain();
    EXPECT_EQ(app->info_message, notice);
}

TEST_F(Replies, AStatusWithoutAnUnlockedStoreLocks) {
    // Only the boolean true under workspace.unlocked counts as unlocked. The text "yes", a
    // workspace that is not an object and a result that is not one all lock the App, and the
    // status is still kept exactly as it came.
    const json shapes[] = {json{{"workspace", {{"unlocked", false}}}}, json{{"workspace", {{"unlocked", "yes"}}}},
                           json{{"workspace", "x"}}, json("x")};
    for (const json& shape : shapes) {
        SCOPED_TRACE(shape.dump());
        // The shape before has locked the App, so each round has to unlock it again.
        unlock();
        app->secrets.passphrase = "pw";
        push_ok("status", shape);
        drain();
        EXPECT_FALSE(app->unlocked);
        EXPECT_TRUE(app->secrets.passphrase.empty());
        EXPECT_EQ(app->status, shape);
        EXPECT_TRUE(log->sent.empty());
    }
}

TEST_F(Replies, SnapshotAndUnlockInstallTheStateOnlyUnlockClearsTheError) {
    for (const char* method : {"snapshot", "unlock"}) {
        SCOPED_TRACE(method);
        app->error_message = "Passphrase falsch";
        app->secrets.passphrase = "pw";
        app->secrets.passphrase_repeat = "pw";
        push_ok(method, sample_state({{"id", "local"}, {"revision", 99}}));
        drain();
        EXPECT_EQ(app->state()["context"]["revision"], 99);
        EXPECT_TRUE(app->secrets.passphrase.empty() && app->secrets.passphrase_repeat.empty());
        // A successful unlock settles the failed attempt that left the message. A snapshot says
        // nothing about it and leaves it standing.
        EXPECT_EQ(app->error_message, std::string(method) == "unlock" ? "" : "Passphrase falsch");
    }
}

TEST_F(Replies, LockRestoreAndLockedReturnToTheLockScreenAndAskForStatus) {
    for (const char* method : {"lock", "restore-backup", "locked"}) {
        SCOPED_TRACE(method);
        unlock();
        // Starts on a page other than Home, so that the return to Home can be seen.
        app->nav.open(Page::AllKeys);
        push_ok(method, nullptr);
        drain();
        EXPECT_FALSE(app->unlocked);
        EXPECT_EQ(app->nav.page(), Page::Home);
        EXPECT_EQ(sent_methods(), Methods{"status"});
    }
}

TEST_F(Replies, RetryBackupAsksForStatusThenSnapshot) {
    push_ok("retry-backup", nullptr);
    drain();
    // Both requests go out at once and in this order; the snapshot does not wait for the status to
    // be answered.
    EXPECT_EQ(sent_methods(), (Methods{"status", "snapshot"}));
    EXPECT_TRUE(app->info_message.empty());
}

TEST_F(Replies, SaveServerSelectsOnlyForItsOwnRequest) {
    struct Case {
        const char* name;
        bool form;
        int id;  // 0: none, 1: the form's, 2: another
        bool selects;
    };
    // Without a form the reply may select the new server, id or no id. With a form open the ids
    // must match, and a missing id counts as foreign, so the user is not taken away from what is
    // being typed. The message and the reload follow in all four rows, since the server was saved
    // either way.
    const Case cases[] = {
        {"page request without form", false, 0, true},
        {"the form's reply", true, 1, true},
        {"another form's reply", true, 2, false},
        {"no id while a form is open", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->nav.open_for_server("s1", Page::AllKeys);
        app->dialogs.form.discard();
        std::optional<std::uint64_t> id;
        if (c.form) {
            const std::uint64_t form_id = open_form("save-server").id;
            if (c.id == 1) id = form_id;
            // Ids only count upwards, so the number after the newest form's belongs to no form
            // yet.
            if (c.id == 2) id = form_id + 1;
        }
        push_ok("save-server", "s9", id);
        drain();
        EXPECT_EQ(app->nav.selected_server_id(), c.selects ? "s9" : "s1");
        EXPECT_EQ(app->nav.page(), c.selects ? Page::Overview : Page::AllKeys);
        // Only the reply with the form's own id closes it; in the two refused rows the form stays
        // open.
        EXPECT_EQ(app->dialogs.form.has_value(), c.form && c.id != 1);
        EXPECT_EQ(app->info_message, "Server gespeichert.");
        EXPECT_EQ(take_sent(), (Methods{"snapshot", "status"}));
        // Nothing answers the snapshot and the status here, so they are taken off the list by hand
        // before the next row expects them again.
        app->conn.in_flight.clear();
    }
}

TEST_F(Replies, DialogSlotsFromHostScanAndTests) {
    push_ok("host-scan", {{"scanId", "h1"}, {"fingerprint", "SHA256:x"}});
    push_ok("ssh-test", {{"ok", true}});
    drain();
    EXPECT_EQ((*app->dialogs.host_key_scan)["scanId"], "h1");
    EXPECT_EQ(app->dialogs.output_dialog->first, "Ergebnis der SSH-Prüfung");
    EXPECT_EQ(app->dialogs.output_dialog->second, "{\n  \"ok\": true\n}");
    // There is one output dialog, so this result replaces that of the SSH check. Results are shown
    // as JSON indented by two spaces, whether they are objects or arrays.
    push_ok("mcp-test", json::array({1}));
    drain();
    EXPECT_EQ(*app->dialogs.output_dialog,
              std::make_pair(std::string("MCP-Verbindungstest"), std::string("[\n  1\n]")));
    EXPECT_TRUE(log->sent.empty());
}

TEST_F(Replies, ImportSshPreviewBecomesAConfirmationFormThatKeepsTheLease) {
    // This form stands for the first stage of the import, with a token already held. The reply to
    // it must build the second stage, which only asks for confirmation.
    Form& first = open_form("import-ssh", "lease-5");
    first.params["contextId"] = "team-1";
    first.params["baseRevision"] = 4;
    first.fields.push_back(FormField{"text", "Konfiguration", "Host a"});
    const std::uint64_t id = first.id;
    push_ok("import-ssh",
            {{"servers", json::array({{{"name", "a"}, {"host", "h"}, {"port", 22}}, {{"name", "b"}, {"host", "i"}}})},
             {"warnings", "Achtung"}},
            id);
    drain();
    ASSERT_TRUE(app->dialogs.form.has_value());
    // The second stage is a new form with an id of its own, so a late reply to the first stage no
    // longer matches anything.
    EXPECT_NE(app->dialogs.form->id, id);
    EXPECT_EQ(app->dialogs.form->title, "SSH-Import prüfen");
    EXPECT_EQ(app->dialogs.form->action, "import-ssh");
    EXPECT_EQ(app->dialogs.form->confirmation, "Diese Einträge importieren. Vorhandene Ziele überspringen.");
    // The typed text moves from the field into the params, next to the stamp and the token of the
    // first form. The confirming submit thus sends the same text for the same revision under the
    // same lease.
    EXPECT_EQ(app->dialogs.form->params,
              json({{"text", "Host a"}, {"contextId", "team-1"}, {"baseRevision", 4}, {"editToken", "lease-5"}}));
    // Marks the lease as already asked for, so that the new form does not ask for a second one
    // while it holds the first.
    EXPECT_TRUE(app->dialogs.form->lease_requested);
    // Each server gives one line of name, host and port. The second has no port, which is written
    // as null. An empty line parts the list from the warnings.
    EXPECT_EQ(app->dialogs.form->message, "a — h:22\nb — i:null\n\nAchtung");
    EXPECT_TRUE(app->dialogs.form->fields.empty());
    EXPECT_TRUE(log->sent.empty());  // the lease passed on, nothing handed back
}

TEST_F(Replies, ImportSshWithNothingFoundGivesTwoLineBreaks) {
    const std::uint64_t id = open_form("import-ssh").id;
    push_ok("import-ssh", {{"servers", json::array()}}, id);
    drain();
    // With neither servers nor warnings, only the two line breaks that would part them are left.
    EXPECT_EQ(app->dialogs.form->message, "\n\n");
    EXPECT_FALSE(app->dialogs.form->lease_requested);
    // The form had no "text" field, so the param is there but null. It held no token either, so no
    // editToken is passed on and the lease is not marked as asked for above.
    EXPECT_EQ(app->dialogs.form->params, json({{"text", nullptr}}));
}

TEST_F(Replies, ImportSshWhoseRebuildFailsStillHandsBackTheLease) {
    Form& first = open_form("import-ssh", "lease-6");
    // "zwölf" is not an integer, so the params for the confirmation form can't be built. The first
    // form is closed all the same, and its token would stay held with no form left to return it,
    // so it must go back here.
    first.fields.push_back(FormField{"port", "Port", "zwölf", FieldKind::Integer});
    push_ok("import-ssh", {{"servers", json::array()}}, first.id);
    drain();
    EXPECT_FALSE(app->dialogs.form.has_value());
    ASSERT_EQ(sent_methods(), Methods{"team-edit-end"});
    EXPECT_EQ(last_sent().args, json({{"editToken", "lease-6"}}));
}

TEST_F(Replies, ImportSshForAnotherFormIsIgnored) {
    const std::uint64_t id = open_form("import-ssh").id;
    // The id belongs to no open form. The reply may neither turn the open form into a confirmation
    // nor leave a message.
    push_ok("import-ssh", {{"servers", json::array()}}, id + 1);
    drain();
    EXPECT_EQ(app->dialogs.form->id, id);
    EXPECT_TRUE(app->info_message.empty());
}

TEST_F(Replies, PreviewsOpenForThePageOrTheirFormOnly) {
    push_ok("preview-import", {{"id", "p1"}});
    drain();
    // The result is wrapped together with its method, as one slot serves both kinds of preview and
    // the kind tells them apart.
    EXPECT_EQ(*app->dialogs.preview, json({{"kind", "preview-import"}, {"value", {{"id", "p1"}}}}));

    // With a form open, only the reply to that form may replace the preview and close the form.
    // The earlier preview stays in its slot until then.
    const std::uint64_t id = open_form("preview-backup").id;
    push_ok("preview-backup", {{"id", "p2"}}, id + 1);  // a closed form's reply
    drain();
    EXPECT_EQ((*app->dialogs.preview)["kind"], "preview-import");
    push_ok("preview-backup", {{"id", "p2"}}, id);
    drain();
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ((*app->dialogs.preview)["kind"], "preview-backup");
}

TEST_F(Replies, RevealShowsTheSecretForFifteenSecondsAndRestartsOnASecondReveal) {
    push_ok("reveal-credential", "first");
    drain();
    EXPECT_EQ(app->secrets.revealed.text, "first");
    // The clock is the fixture's and moves only when told to, so the deadline can be compared
    // exactly.
    EXPECT_EQ(app->secrets.revealed.deadline, clock.now() + std::chrono::seconds(15));
    clock.advance(std::chrono::seconds(10));
    // Five seconds of the first reveal are left at this point. The second gets a full 15 of its
    // own and so ends 25 seconds after the start.
    push_ok("reveal-credential", "second");
    drain();
    EXPECT_EQ(app->secrets.revealed.text, "second");
    EXPECT_EQ(app->secrets.revealed.deadline, clock.now() + std::chrono::seconds(15));
    EXPECT_FALSE(clipboard.text);
}

TEST_F(Replies, RevealWithCopyWishCopiesUnderTheGuard) {
    // Notes the wish to copy before the reply is there. The reply uses it up, so copy_on_reveal()
    // is false afterwards and a later reveal is not copied unasked.
    app->secrets.reveal_next(true);
    push_ok("reveal-credential", "pa55");
    drain();
    EXPECT_FALSE(app->secrets.copy_on_reveal());
    EXPECT_EQ(clipboard.text, "pa55");
    EXPECT_TRUE(app->secrets.clipboard_guard.armed());
    EXPECT_EQ(app->info_message, "Geheimnis für 30 Sekunden kopiert.");
    // A secret that went to the clipboard is not shown on the screen as well.
    EXPECT_TRUE(app->secrets.revealed.text.empty());
}

TEST_F(Replies, AnEmptyOrNonTextRevealIsAnErrorAndLeavesTheClipboardAlone) {
    const json results[] = {json(""), json(nullptr), json(42), json::object()};
    for (const json& result : results) {
        // Both ways of revealing must refuse the result: with the wish to copy, and with plain
        // showing.
        for (bool copy : {true, false}) {
            SCOPED_TRACE(result.dump() + (copy ? " copy" : " show"));
            // Stands for something the user copied earlier. Taking an empty result as a secret
            // would overwrite it and arm the guard for nothing.
            clipboard.text = "user text";
            app->info_message.clear();
            app->error_message.clear();
            app->secrets.reveal_next(copy);
            push_ok("reveal-credential", result);
            drain();
            EXPECT_EQ(clipboard.text, "user text");
            EXPECT_FALSE(app->secrets.clipboard_guard.armed());
            EXPECT_TRUE(app->info_message.empty());
            EXPECT_FALSE(app->error_message.empty());
            // A failed reveal uses up the wish to copy as well. If it stayed, the next secret,
            // asked for only to be looked at, would land on the clipboard.
            EXPECT_FALSE(app->secrets.copy_on_reveal());
            EXPECT_TRUE(app->secrets.revealed.text.empty());
        }
    }
}

TEST_F(Replies, InvitationCodeIsShownNeverCopied) {
    push_ok("team-invitation-code", "INV-123");
    drain();
    // The code is shown in the same place as a revealed credential, but it must not reach the
    // clipboard.
    EXPECT_EQ(app->secrets.revealed.text, "INV-123");
    EXPECT_FALSE(clipboard.text);
}

TEST_F(Replies, GeneratedPasswordGoesIntoItsFormsSecretField) {
    Form& form = open_form("save-credential");
    form.fields.push_back(FormField{"name", "Name", "db"});
    form.fields.push_back(FormField{"secret", "Geheimnis", "old", FieldKind::Password});
    const std::uint64_t id = form.id;
    // This reply names its form by requestId inside the result. With the wrong id even the
    // matching kind of form must keep its old secret.
    push_ok("generate-password", {{"requestId", id + 1}, {"password", "wrong-form"}});
    drain();
    EXPECT_EQ(app->dialogs.form->fields[1].value.view(), "old");
    push_ok("generate-password", {{"requestId", id}, {"password", "Xy9!Xy9!"}});
    drain();
    EXPECT_EQ(app->dialogs.form->fields[1].value.view(), "Xy9!Xy9!");
    // The name stands before the secret in the list, so this fails if the password simply goes
    // into the first field.
    EXPECT_EQ(app->dialogs.form->fields[0].value.view(), "db");
    EXPECT_TRUE(app->info_message.empty());
}

TEST_F(Replies, GrantClosesItsFormAndShowsTheConfiguration) {
    const std::uint64_t id = open_form("grant").id;
    push_ok("grant", {{"configuration", {{"url", "x"}}}}, id);
    drain();
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.output_dialog->first, "KI-Client verbinden");
    // The dialog holds a fixed instruction, an empty line and then only the "configuration" part
    // of the result as indented JSON.
    EXPECT_EQ(app->dialogs.output_dialog->second,
              "Diesen MCP-Eintrag im gewählten Client konfigurieren. Die App muss geöffnet und entsperrt bleiben.\n\n"
              "{\n  \"url\": \"x\"\n}");
    EXPECT_EQ(sent_methods(), Methods{"status"});
}

TEST_F(Replies, ApproveUnpinsAndAsksForStatus) {
    app->dialogs.shown_approval = "a1";
    push_ok("approve", nullptr);
    drain();
    EXPECT_FALSE(app->dialogs.shown_approval);
    EXPECT_EQ(sent_methods(), Methods{"status"});
}

TEST_F(Replies, EditLeaseGoesToItsFormOrStraightBack) {
    const std::uint64_t id = open_form("save-note").id;
    push_ok("team-edit-begin", {{"requestId", id}, {"editToken", "t1"}});
    drain();
    EXPECT_EQ(app->dialogs.form->params["editToken"], "t1");
    EXPECT_TRUE(log->sent.empty());

    // No open form waits for this token. It must go straight back, or the lease would stay held
    // with no form left to end it, and the token of the open form must not be replaced.
    push_ok("team-edit-begin", {{"requestId", id + 1}, {"editToken", "t2"}});
    drain();
    EXPECT_EQ(app->dialogs.form->params["editToken"], "t1");
    EXPECT_EQ(sent_methods(), Methods{"team-edit-end"});
    EXPECT_EQ(last_sent().args, json({{"editToken", "t2"}}));

    app->dialogs.form.discard();
    // The team-edit-end sent above is unanswered. It is cleared here so that it can't hold back
    // the one expected when no form is open at all.
    app->conn.in_flight.clear();
    log->sent.clear();
    push_ok("team-edit-begin", {{"requestId", id}, {"editToken", "t3"}});
    drain();
    EXPECT_EQ(last_sent().args, json({{"editToken", "t3"}}));
}

TEST_F(Replies, TeamPrepareOpensTheCreateFormWhenAsked) {
    // The wish to open the form is set before the reply and used up by it, so the second reply
    // below opens none.
    app->team.prepare_opens_form = true;
    // Chosen so that the change away from the members tab, which the reply must bring about, can
    // be seen.
    app->team.show_members_tab(true);
    push_ok("team-prepare", {{"id", "p1"}, {"address", "https://team"}, {"memberName", "Ada"}});
    drain();
    EXPECT_FALSE(app->team.prepare_opens_form);
    EXPECT_FALSE(app->team.members_tab());
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->action, "team-create");
    // The id in the result becomes the profileId of the form, which ties the later team-create to
    // the profile just prepared.
    EXPECT_EQ(app->dialogs.form->params, json({{"profileId", "p1"}}));
    EXPECT_EQ(app->nav.page(), Page::Workspaces);
    EXPECT_EQ(sent_methods(), (Methods{"snapshot", "status"}));

    app->conn.in_flight.clear();
    app->dialogs.form.discard();
    push_ok("team-prepare", {{"id", "p2"}});  // not asked for: no form
    drain();
    EXPECT_FALSE(app->dialogs.form.has_value());
}

TEST_F(Replies, TeamCreateAndJoinConfirm) {
    const std::pair<const char*, const char*> cases[] = {
        {"team-create", "Gemeinsamer Arbeitsbereich erstellt. Zum Öffnen auswählen."},
        {"team-join", "Beitritt bestätigt. Zum Öffnen auswählen."}};
    for (auto [method, text] : cases) {
        SCOPED_TRACE(method);
        const std::uint64_t id = open_form(method).id;
        // A leftover error, which a successful create or join must clear.
        app->error_message = "alt";
        push_ok(method, nullptr, id);
        drain();
        EXPECT_FALSE(app->dialogs.form.has_value());
        EXPECT_EQ(app->info_message, text);
        EXPECT_TRUE(app->error_message.empty());
        EXPECT_EQ(app->nav.page(), Page::Workspaces);
        EXPECT_EQ(take_sent(), (Methods{"snapshot", "status"}));
        app->conn.in_flight.clear();
    }
}

TEST_F(Replies, TeamOperationsReplaceTheState) {
    struct Case {
        const char* method;
        bool keeps_form;
        bool clears_comparison;
    };
    // All of these install the state they bring and differ only around it. A refresh keeps the
    // open form while the others close it, and resolve and discard end the comparison, which the
    // rest leave open.
    const Case cases[] = {{"team-select", false, false}, {"team-invite", false, false},
                          {"team-refresh", true, false}, {"team-resolve", false, true},
                          {"team-discard", false, true}, {"team-cancel-invitation", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        unlock();
        app->nav.open_for_server("s1", Page::AllKeys);
        // Set before each reply, since every one of these must clear it and not only team-select.
        app->conn.workspace_switching = true;
        app->team.comparison.comparison = json{{"comparisonId", "c"}};
        const std::uint64_t id = open_form(c.method).id;
        push_ok(c.method, sample_state({{"id", "local"}, {"revision", 50}}), id);
        drain();
        EXPECT_FALSE(app->conn.workspace_switching);
        EXPECT_EQ(app->dialogs.form.has_value(), c.keeps_form);
        EXPECT_EQ(app->team.comparison.comparison.has_value(), !c.clears_comparison);
        EXPECT_EQ(app->state()["context"]["revision"], 50);
        EXPECT_EQ(app->info_message, "Arbeitsbereich aktualisiert.");
        // Only the status is asked for: the reply carries the new state itself, so a snapshot
        // would bring nothing new.
        EXPECT_EQ(sent_methods(), Methods{"status"});
        const bool select = std::string(c.method) == "team-select";
        // Selecting a store leads home and drops the selected server, as that id belongs to the
        // store being left. The other operations stay where the user is.
        EXPECT_EQ(app->nav.page(), select ? Page::Home : Page::AllKeys);
        EXPECT_EQ(app->nav.selected_server_id(), select ? "" : "s1");
        app->dialogs.form.discard();
    }
}

TEST_F(Replies, TeamCompareStartsAFreshComparison) {
    // What an earlier comparison left behind: a choice, an open reader and the list of changed
    // entries. None of it may be carried into the new one, where the same key could mean another
    // entry.
    app->team.comparison.choices["k"] = "mine";
    app->team.comparison.reader.state = ReaderState::Showing;
    app->team.show_changed_entries(true);
    app->info_message = "x";
    push_ok("team-compare", {{"comparisonId", "c1"}});
    drain();
    EXPECT_EQ((*app->team.comparison.comparison)["comparisonId"], "c1");
    EXPECT_TRUE(app->team.comparison.choices.empty());
    EXPECT_EQ(app->team.comparison.reader.state, ReaderState::Closed);
    EXPECT_FALSE(app->team.changed_entries_shown());
    EXPECT_EQ(app->nav.page(), Page::Workspaces);
    EXPECT_TRUE(app->info_message.empty());
    EXPECT_EQ(sent_methods(), Methods{"snapshot"});
}

TEST_F(Replies, ComparisonRepliesMustMatchTheOpenComparison) {
    app->team.comparison.comparison = json{{"comparisonId", "c1"}, {"page", 0}};
    // Stands for a late reply to a comparison that is no longer open. Its page must not replace
    // the one shown.
    push_ok("team-comparison-page", {{"comparisonId", "c0"}, {"page", 9}});
    drain();
    EXPECT_EQ((*app->team.comparison.comparison)["page"], 0);
    push_ok("team-comparison-page", {{"comparisonId", "c1"}, {"page", 1}});
    drain();
    EXPECT_EQ((*app->team.comparison.comparison)["page"], 1);

    // One chunk is still waiting. The first reply sends it; the second finds the queue empty and
    // sends team-resolve instead. The queue is then removed and not just left empty, so a further
    // reply can't confirm again.
    app->team.comparison.chunk_queue = std::deque<json>{json{{"comparisonId", "c1"}, {"choices", json::object()}}};
    push_ok("team-comparison-choices", {{"comparisonId", "c1"}});
    drain();
    EXPECT_EQ(take_sent(), Methods{"team-comparison-choices"});
    push_ok("team-comparison-choices", {{"comparisonId", "c1"}});
    drain();
    ASSERT_EQ(sent_methods(), Methods{"team-resolve"});
    EXPECT_EQ(last_sent().args, json({{"comparisonId", "c1"}, {"confirmed", true}}));
    EXPECT_FALSE(app->team.comparison.chunk_queue);
}

TEST_F(Replies, AChunkReplyAfterTheUploadStoppedConfirmsNothing) {
    app->team.comparison.comparison = json{{"comparisonId", "c1"}};
    // No queue is not the same as an empty one. Empty means that all chunks are through and the
    // next reply confirms; none means that no upload is running, so a late reply must not confirm
    // a choice that is only partly sent.
    app->team.comparison.chunk_queue.reset();  // cancelled, or an earlier chunk failed
    push_ok("team-comparison-choices", {{"comparisonId", "c1"}});
    drain();
    EXPECT_TRUE(sent_methods().empty());
    EXPECT_FALSE(app->team.comparison.chunk_queue);
}

TEST_F(Replies, ComparisonValueTable) {
    struct Case {
        const char* name;
        ReaderState reader;
        json value;
        bool taken;
    };
    const json entry = {{"kind", "server"}, {"key", "s1"}, {"side", "mine"}};
    // Copies the entry and adds or replaces the keys given, so that a row states only what sets it
    // apart.
    auto with = [&](json extra) {
        json v = entry;
        v.update(extra);
        return v;
    };
    // The offset must fit what the reader is doing: while it waits, only the awaited 64 is taken;
    // while it shows something, only a value without an offset. Kind, key and side must match too,
    // as the "other side" row shows, and a closed reader takes nothing.
    const Case cases[] = {
        {"awaited offset", ReaderState::Waiting, with({{"offset", 64}}), true},
        {"other offset", ReaderState::Waiting, with({{"offset", 0}}), false},
        {"offset while showing", ReaderState::Showing, with({{"offset", 64}}), false},
        {"no offset while showing", ReaderState::Showing, entry, true},
        {"no offset while waiting", ReaderState::Waiting, entry, false},
        {"other side", ReaderState::Showing, with({{"side", "theirs"}}), false},
        {"reader closed", ReaderState::Closed, entry, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->team.comparison.comparison = json{{"comparisonId", "c1"}};
        // The reader waits for offset 64 of server s1 on side "mine". It starts without a section,
        // so one equal to the value can only come from this reply.
        app->team.comparison.reader = ValueReader{c.reader, 64, "server", "s1", "mine", nullptr};
        push_ok("team-comparison-value", {{"comparisonId", "c1"}, {"value", c.value}});
        drain();
        EXPECT_EQ(app->team.comparison.reader.section == c.value, c.taken);
        // A value that is taken always leaves the reader showing; a refused one leaves its state
        // untouched.
        EXPECT_EQ(app->team.comparison.reader.state, c.taken ? ReaderState::Showing : c.reader);
    }
}

TEST_F(Replies, InvitationAndInventoryPreviewsReachTheirForm) {
    Form& form = open_form("team-join");
    form.inventory = InventorySelection{};
    form.inventory->servers.insert("s1");
    const std::uint64_t id = form.id;
    // The two replies name the form in different ways: this one by requestId in its result, the
    // next by the id beside it.
    push_ok("team-preview-invitation", {{"requestId", id}, {"fingerprint", "ab"}, {"address", "https://t"}});
    // The reply repeats the selection it was made for. It is built here from the form's present
    // selection, so the two agree and the preview is taken.
    push_ok("team-preview-inventory",
            {{"selection", inventory_preview_params(*app->dialogs.form->inventory)}, {"digest", "d1"}}, id);
    drain();
    ASSERT_TRUE(app->dialogs.form->invitation_preview);
    EXPECT_EQ(app->dialogs.form->invitation_preview->fingerprint, "ab");
    EXPECT_EQ(app->dialogs.form->invitation_preview->address, "https://t");
    ASSERT_TRUE(app->dialogs.form->inventory->preview);
    EXPECT_EQ((*app->dialogs.form->inventory->preview)["digest"], "d1");
}

TEST_F(Replies, UpdateReplies) {
    // An error from an earlier attempt. Neither of the two successful replies clears it.
    app->views.update_error = "alt";
    push_ok("check-update", {{"available", true}, {"version", "2.0"}});
    push_ok("download-update", {{"message", "Geladen."}});
    drain();
    EXPECT_EQ((*app->views.update_check)["version"], "2.0");
    EXPECT_EQ(app->views.update_error, "alt");
    EXPECT_EQ(app->info_message, "Geladen.");
    EXPECT_TRUE(log->sent.empty());
}

TEST_F(Replies, SessionOpenReplies) {
    // Typed before this session opened. It must be dropped and not be sent to the new session with
    // the first poll.
    app->sessions.ssh.pending_input = {1, 2};
    push_ok("ssh-open", {{"serverId", "s1"}, {"sessionId", "ssh-1"}});
    push_ok("vnc-open", {{"serverId", "s2"}, {"sessionId", "vnc-1"}});
    drain();
    EXPECT_TRUE(app->sessions.ssh.connected);
    EXPECT_EQ(app->sessions.ssh.session_id, "ssh-1");
    EXPECT_TRUE(app->sessions.ssh.pending_input.empty());
    EXPECT_TRUE(app->sessions.vnc.connected);
    EXPECT_EQ(app->sessions.vnc.server_id, "s2");
    EXPECT_TRUE(log->sent.empty());
    EXPECT_TRUE(app->info_message.empty());
}

TEST_F(Replies, QuietSuccesses) {
    // Checks for silence: no message and no follow-up request, not even the snapshot and status
    // that a saved server asks for.
    for (const char* method : {"activity", "team-edit-end", "ssh-resize", "remote-close"}) {
        SCOPED_TRACE(method);
        app->sessions.ssh.connected = true;
        push_ok(method, nullptr);
        drain();
        EXPECT_TRUE(log->sent.empty());
        EXPECT_TRUE(app->info_message.empty());
    }
}

}  // namespace
}  // namespace trelvik::testing
