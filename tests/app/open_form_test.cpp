/*
 * Drives the step that an open form goes through on each frame: prepare_open_form() completes the
 * form and returns flags about it, finish_open_form() acts on the dialog's answer. Editing a
 * shared store needs a lease, asked for with team-edit-begin, held as a token and given back with
 * team-edit-end, and several tests follow that token. Replies are pushed by hand and take effect
 * at drain(); the results are read from the flags, the form in its slot and the request log.
 */
#include "app/open_form.hpp"

#include "app_fixture.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

class OpenForm : public AppFixture {
protected:
    // One frame of the form step with the dialog's answer given.
    void step(FormFrameResult result = {}) {
        // The form leaves its slot for the length of the step, and finish_open_form() decides
        // whether it goes back; a cancelled one does not. A reference to the form taken before a
        // step is therefore not to be used after it, which is why the tests read app->dialogs.form
        // anew.
        std::optional<Form> form = app->dialogs.form.take();
        ASSERT_TRUE(form);
        last_flags = prepare_open_form(*app, *form);
        finish_open_form(*app, std::move(*form), result);
    }
    // What prepare_open_form() returned in the latest step(). It describes the form before the
    // dialog's answer was acted on.
    FormFrameFlags last_flags;
};

// A method's own submit text stands before the one its verb gives.
TEST(FormSubmitLabel, ByTheMethodsFormAndElseByItsVerb) {
    struct Case {
        const char* action;
        bool confirmation;
        const char* label;
    };
    // import-ssh stands here twice because its text depends on the stage: a preview first, then
    // the confirmation. For preview-backup a confirmation changes nothing. The last two rows get
    // the general text, which an unknown method gets as well.
    const Case cases[] = {
        {"team-join", false, "Einladung annehmen"},
        {"team-create", false, "Arbeitsbereich erstellen"},
        {"team-invite", false, "Einladung erstellen"},
        {"team-remove", false, "Lokalen Zugang entfernen"},
        {"team-revoke-member", false, "Zugang entziehen"},
        {"team-cancel-invitation", false, "Einladung abbrechen"},
        {"backup", false, "Exportieren"},
        {"import-ssh", false, "Vorschau anzeigen"},
        {"import-ssh", true, "Bestätigen"},
        {"save-note", false, "Speichern"},
        {"preview-backup", true, "Inhalt prüfen"},
        {"archive-server", false, "Bestätigen"},
        {"no-such-method", false, "Bestätigen"},
    };
    for (const auto& c : cases) {
        Form form = Form::create("t", c.action);
        if (c.confirmation) form.with_confirmation("ok");
        EXPECT_EQ(form_submit_label(form), c.label) << c.action << " " << c.confirmation;
    }
}

TEST_F(OpenForm, ALocalWriteFormIsStampedAndNeverWaitsForALease) {
    unlock(sample_state({{"id", "local"}, {"revision", 7}}));
    open_form("save-note");
    step();
    // Both entries come from the context given to unlock(): the store the form writes to and the
    // revision the edit starts from.
    EXPECT_EQ(app->dialogs.form->params, json({{"contextId", "local"}, {"baseRevision", 7}}));
    EXPECT_FALSE(last_flags.lease_pending);
    EXPECT_TRUE(last_flags.writable);
    EXPECT_TRUE(last_flags.write_form);
    EXPECT_TRUE(log->sent.empty());
}

TEST_F(OpenForm, ASharedWriteFormAsksForItsLeaseOnceAndWaitsForIt) {
    unlock(sample_state({{"id", "team-1"}, {"revision", 3}}));
    const std::uint64_t id = open_form("save-note").id;
    step();
    ASSERT_EQ(sent_methods(), Methods{"team-edit-begin"});
    EXPECT_EQ(last_sent().args, json({{"requestId", id}, {"contextId", "team-1"}, {"baseRevision", 3}}));
    EXPECT_EQ(last_sent().route.request_id, id);
    EXPECT_TRUE(last_flags.lease_pending);

    // The reply finds its form by requestId. From here on the form holds the token, so the next
    // step no longer waits and may submit.
    push_ok("team-edit-begin", {{"requestId", id}, {"editToken", "tok"}});
    drain();
    log->sent.clear();
    // The request below must still say baseRevision 3, not 4. The form is stamped once, when it is
    // first prepared, so a save names the state its edit began with.
    edit_state(*app, [&](json& s) { s["context"]["revision"] = 4; });  // the store moves on while the form is open
    step({.submit_requested = true});
    EXPECT_FALSE(last_flags.lease_pending);
    ASSERT_EQ(sent_methods(), Methods{"save-note"});
    EXPECT_EQ(last_sent().args, json({{"contextId", "team-1"}, {"baseRevision", 3}, {"editToken", "tok"}}));
    EXPECT_EQ(last_sent().route.request_id, id);
}

TEST_F(OpenForm, LeaseConditionsTable) {
    struct Case {
        const char* name;
        json context;
        const char* action;
        bool other_lease_in_flight;
        bool asks;
        bool pending;
        bool writable;
    };
    // Waiting and being writable are separate. In the read-only store the form waits although
    // nothing is asked for; with another lease under way it waits but stays writable. team-invite
    // and backup take no lease and so never wait.
    const Case cases[] = {
        {"read-only shared store", {{"id", "t"}, {"readOnly", true}}, "save-note", false, false, true, false},
        {"team write in a shared store", {{"id", "t"}}, "team-invite", false, false, false, true},
        {"read action", {{"id", "t"}}, "backup", false, false, false, true},
        {"another lease under way", {{"id", "t"}}, "save-note", true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlock(sample_state(c.context));
        // Marks a lease request as unanswered without sending one, so the log stays empty unless
        // the step itself sends.
        if (c.other_lease_in_flight) app->conn.in_flight.insert("team-edit-begin");
        open_form(c.action);
        step();
        EXPECT_EQ(!log->sent.empty(), c.asks);
        EXPECT_EQ(app->dialogs.form->lease_requested, c.asks);
        EXPECT_EQ(last_flags.lease_pending, c.pending);
        EXPECT_EQ(last_flags.writable, c.writable);
        app->dialogs.form.discard();
    }
}

TEST_F(OpenForm, CancellingHandsBackAHeldLeaseOnly) {
    unlock(sample_state({{"id", "team-1"}}));
    open_form("save-note");
    app->dialogs.form->lease_requested = true;  // asked, not granted yet
    step({.close_requested = true});
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_TRUE(log->sent.empty());

    open_form("save-note", "tok");
    // lease_requested is set in both halves of the test, so it can't be what decides. Only the
    // token makes the step send team-edit-end.
    app->dialogs.form->lease_requested = true;
    step({.close_requested = true});
    ASSERT_EQ(sent_methods(), Methods{"team-edit-end"});
    EXPECT_EQ(last_sent().args, json({{"editToken", "tok"}}));
}

TEST_F(OpenForm, PassphraseFormsGainTheRepeatFieldOnce) {
    unlock();
    open_form("restore-backup");
    step();
    // The same form goes through a second frame, which must find the repeat field in place and not
    // add another.
    step();
    ASSERT_EQ(app->dialogs.form->fields.size(), 1u);
    EXPECT_EQ(app->dialogs.form->fields[0].key, "passwordRepeat");
    EXPECT_EQ(app->dialogs.form->fields[0].label, "Neue Passphrase wiederholen");
    EXPECT_EQ(app->dialogs.form->fields[0].kind, FieldKind::Password);
}

TEST_F(OpenForm, AJoinFormIsReadyOnlyForTheCodeLastChecked) {
    unlock();
    Form& form = open_form("team-join");
    form.fields.push_back(FormField{"invitation", "Einladung", "abc"});
    step();
    EXPECT_FALSE(last_flags.join_ready);
    // SHA-256 of "abc"
    app->dialogs.form->invitation_preview =
        InvitationPreview{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "https://t"};
    step();
    EXPECT_TRUE(last_flags.join_ready);
    // The preview still stands, but its fingerprint is the hash of "abc". The step compares it
    // with the text now in the field, so one changed letter is enough to take readiness away.
    app->dialogs.form->fields[0].value = "abd";
    step();
    EXPECT_FALSE(last_flags.join_ready);
}

TEST_F(OpenForm, SubmissionErrorsStayInTheFormAndADoubleSubmitSendsOnce) {
    unlock();
    Form& form = open_form("save-reminder");
    form.fields.push_back(FormField{"days", "Tage", "x", FieldKind::Integer});
    step({.submit_requested = true});
    EXPECT_EQ(app->dialogs.form->error, "Tage: ganze Zahl eingeben.");
    EXPECT_EQ(app->dialogs.form->error_count, 1u);
    EXPECT_TRUE(log->sent.empty());

    app->dialogs.form->fields[0].value = "3";
    step({.submit_requested = true});
    // No reply has come yet, so the first request is still under way and this second submit must
    // not add another.
    step({.submit_requested = true});
    EXPECT_EQ(sent_methods(), Methods{"save-reminder"});
}

TEST_F(OpenForm, GrantScopes) {
    // A wider scope takes in the narrower ones: write brings git, and git brings diagnostics. Both
    // "read" and null give diagnostics alone.
    const std::pair<json, json> cases[] = {
        {"git", {"diagnostics", "git"}},
        {"write", {"diagnostics", "git", "write"}},
        {"read", {"diagnostics"}},
        {nullptr, {"diagnostics"}},
    };
    for (const auto& [scope, scopes] : cases) EXPECT_EQ(grant_scopes(scope), scopes) << scope.dump();

    unlock();
    Form& form = open_form("grant");
    form.fields.push_back(FormField{"scope", "Umfang", "write", FieldKind::Select});
    step({.submit_requested = true});
    // The form's single "scope" goes out as the list "scopes". The comparison is exact, so it also
    // fails if "scope" is sent along.
    EXPECT_EQ(last_sent().args, json({{"scopes", {"diagnostics", "git", "write"}}}));
}

TEST_F(OpenForm, AskedForRequestsGoOutOnceWithTheFormsId) {
    unlock();
    Form& form = open_form("save-credential");
    form.pending_generate = json{{"requestId", form.id}, {"length", 20}};
    form.pending_invitation_check = json{{"requestId", form.id}, {"invitation", "x"}};
    form.inventory = InventorySelection{};
    form.inventory->preview_requested = true;
    const std::uint64_t id = form.id;
    step();
    // Nothing has been answered between the two steps, and still none of the three requests may go
    // out again.
    step();
    EXPECT_EQ(sent_methods(), (Methods{"generate-password", "team-preview-invitation", "team-preview-inventory"}));
    for (const auto& request : log->sent) EXPECT_EQ(request.route.request_id, id) << request.method;
    // profileId is expected as null and not left out, next to the selection in the shape that
    // inventory_preview_params() gives it.
    EXPECT_EQ(log->sent[2].args,
              json({{"profileId", nullptr}, {"inventory", inventory_preview_params(*app->dialogs.form->inventory)}}));
}

}  // namespace
}  // namespace trelvik::testing
