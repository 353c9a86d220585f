/*
 * Feeds backend events to the App and checks what one drain() makes of them: messages, follow-up
 * requests, locking, and the closing of forms and sessions. Events are queued with the push
 * helpers or put straight into log->waiting, and drain() handles all that wait as one batch.
 * Replies first pass filters on generation and session, then free their method and take effect by
 * method and form id. Deadlines for secrets and the clipboard are checked in the same pass, on a
 * clock the tests move by hand.
 */
#include "app_fixture.hpp"
#include "app/secret_guard.hpp"

namespace trelvik::testing {
namespace {

using Methods = std::vector<std::string>;

class EventPump : public AppFixture {};

// A failed write reloads snapshot and status, since the shown state may no longer match the store.
// A failed snapshot asks for nothing, which keeps a lasting fault from turning into a request
// loop. A failed team-edit-end stays silent.
TEST_F(EventPump, FailureTable) {
    struct Case {
        const char* method;
        const char* text;
        Methods follow_ups;
        bool shown;  // on the error line
        bool locks;
    };
    const Case cases[] = {
        {"save-note", "Speichern fehlgeschlagen", {"snapshot", "status"}, true, false},
        {"team-refresh", "Teamdienst nicht erreichbar", {"snapshot", "status"}, true, false},
        {"team-remove", "nein", {"snapshot", "status"}, true, false},
        {"snapshot", "kaputt", {}, true, false},
        {"backup", "Datenträger voll", {}, true, false},
        {"team-edit-end", "abgelaufen", {}, false, false},
        {"team-select", "unbekannt", {"snapshot", "status"}, true, false},
        {"export-server", "Fehler: APP_LOCKED beim Schreiben", {}, true, true},
        {"save-server", "APP_LOCKED", {"snapshot", "status"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The last rows lock the App, so every row has to unlock it again.
        unlock();
        // Only team-select runs during a switch. Its failure has to end the switch, or the App
        // would go on waiting for a workspace that never comes.
        app->conn.workspace_switching = std::string(c.method) == "team-select";
        app->error_message.clear();
        push_error(c.method, c.text);
        drain();
        EXPECT_EQ(sent_methods(), c.follow_ups);
        EXPECT_EQ(app->error_message, c.shown ? c.text : "");
        // APP_LOCKED is looked for anywhere in the text: the export row has it in the middle of a
        // sentence and locks all the same.
        EXPECT_EQ(app->unlocked, !c.locks);
        EXPECT_FALSE(app->conn.workspace_switching);
    }
}

// Both failures arrive in one batch and share one field, so the later text is the one left. The
// form's id matches the first failure, yet its error line stays empty.
TEST_F(EventPump, UpdateFailuresStayOnTheSettingsPageUnlessLocked) {
    unlock();
    open_form("check-update");
    push_error("check-update", "offline", app->dialogs.form->id);
    push_error("download-update", "kein Platz");
    drain();
    EXPECT_EQ(app->views.update_error, "kein Platz");
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_TRUE(app->dialogs.form->error.empty());
    EXPECT_TRUE(app->unlocked);

    // A locked store outranks the settings page: the text now goes to the general error line.
    push_error("check-update", "APP_LOCKED");
    drain();
    EXPECT_FALSE(app->unlocked);
    EXPECT_EQ(app->error_message, "APP_LOCKED");
}

// The request id decides where the text goes: the form's own id leads into the form, any other to
// the general error line. The reload still follows, though only the form shows the failure.
TEST_F(EventPump, AFailedWriteOfTheOpenFormGoesIntoTheFormWhichStaysOpen) {
    unlock();
    const std::uint64_t id = open_form("save-note").id;
    push_error("save-note", "Titel fehlt", id);
    push_error("snapshot", "später", id + 100);
    drain();
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->error, "Titel fehlt");
    EXPECT_EQ(app->dialogs.form->error_count, 1u);
    EXPECT_EQ(app->error_message, "später");
    EXPECT_EQ(sent_methods(), (Methods{"snapshot", "status"}));
}

// A refused lease was never granted, so closing the form must not send team-edit-end, even though
// the form holds a token. Only a snapshot is asked for, to fetch the revision that has changed.
TEST_F(EventPump, ARefusedLeaseClosesItsFormWithoutReturningOne) {
    unlock();
    const std::uint64_t id = open_form("save-note", "stale").id;
    push_error("team-edit-begin", "Revision veraltet", id + 1);  // another form's lease: no effect
    drain();
    EXPECT_TRUE(app->dialogs.form.has_value());
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_TRUE(log->sent.empty());

    push_error("team-edit-begin", "Revision veraltet", id);
    drain();
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->error_message,
              "Der Ausgangsstand hat sich geändert. Formular erneut öffnen; Eingaben waren noch nicht freigegeben.");
    EXPECT_EQ(sent_methods(), Methods{"snapshot"});
}

TEST_F(EventPump, AFailedRevealForgetsTheCopyWishAndAFailedPollEndsItsSession) {
    unlock();
    // Notes that the next revealed secret should be copied. If the wish survived the failure, a
    // later reveal would put a secret on the clipboard unasked.
    app->secrets.reveal_next(true);
    app->sessions.ssh.connected = true;
    app->sessions.vnc.connected = true;
    push_error("reveal-credential", "kein Zugriff");
    push_error("ssh-io", "getrennt");
    drain();
    EXPECT_FALSE(app->secrets.copy_on_reveal());
    EXPECT_FALSE(app->sessions.ssh.connected);
    // Each poll ends only its own kind of session, so the VNC session outlives the SSH failure.
    EXPECT_TRUE(app->sessions.vnc.connected);
    push_error("vnc-io", "getrennt");
    drain();
    EXPECT_FALSE(app->sessions.vnc.connected);
}

// One failure has to undo both sides: the chunks still queued are dropped, and the reader leaves
// Waiting, where it would otherwise stay for an answer that has already failed.
TEST_F(EventPump, ComparisonFailuresStopTheUploadAndTheWaitingReader) {
    unlock();
    app->team.comparison.comparison = json{{"comparisonId", "c1"}};
    app->team.comparison.chunk_queue = std::deque<json>{json::object()};
    app->team.comparison.reader.state = ReaderState::Waiting;
    push_error("team-comparison-value", "weg");
    drain();
    EXPECT_FALSE(app->team.comparison.chunk_queue);
    EXPECT_EQ(app->team.comparison.reader.state, ReaderState::Showing);
}

TEST_F(EventPump, FatalLocksStopsTheBackendAndEveryLaterRequestIsDropped) {
    unlock();
    app->reset_state(false);  // generation 2 now; "fatal" carries 0
    app->secrets.passphrase = "geheim";
    // The reset threw the state away, so it is loaded again before the failure hits.
    push_ok("snapshot", sample_state());
    drain();
    log->sent.clear();
    push_fatal("Verbindung zum Hintergrunddienst verloren.");
    push_ok("status", {{"workspace", {{"unlocked", true}}}});  // same batch, after the lock: ignored
    drain();
    EXPECT_FALSE(app->unlocked);
    EXPECT_FALSE(app->conn.bridge);
    EXPECT_FALSE(log->alive);
    EXPECT_EQ(app->error_message, "Verbindung zum Hintergrunddienst verloren.");
    EXPECT_TRUE(app->secrets.passphrase.empty());
    // Must be dropped quietly, as there is no bridge left to send through.
    app->request("status", json::object());
    // However long the App runs on, its timers send nothing and start no backend.
    for (int frame = 0; frame < 45; ++frame) {
        // 45 steps of 100 ms make 4.5 s, more than twice the 2 s status interval, so a timer still
        // running would have shown itself.
        clock.advance(std::chrono::milliseconds(100));
        update_frame(*app, InputEvents{});
    }
    EXPECT_TRUE(log->sent.empty());
    EXPECT_EQ(log->connections, 1);
}

// A failed start leaves no bridge and reports its reason, and the App can try again. The failed
// attempt is not counted, so the second try makes connection number two. Status is emptied and
// then asked for afresh, because the old one came from the lost backend.
TEST_F(EventPump, ReconnectAfterALostBackend) {
    push_fatal("weg");
    drain();
    spawn_fails = true;
    app->reconnect();
    EXPECT_EQ(app->error_message, "Backend nicht gefunden");
    EXPECT_FALSE(app->conn.bridge);

    spawn_fails = false;
    log->sent.clear();
    app->reconnect();
    EXPECT_EQ(log->connections, 2);
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_TRUE(app->status.is_null());
    EXPECT_EQ(sent_methods(), Methods{"status"});
}

// During a switch the App causes the change itself, so workspace-changed neither resets the state
// nor asks for anything. Secrets are removed in all three rows, reset or not.
TEST_F(EventPump, NotificationsPassTheGenerationFilter) {
    struct Case {
        const char* method;
        bool switching;
        Methods follow_ups;
        bool locked_after;
        bool reset;
    };
    const Case cases[] = {
        {"locked", false, {"status"}, true, true},
        {"workspace-changed", false, {"snapshot", "status"}, false, true},
        {"workspace-changed", true, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.switching ? " while switching" : ""));
        unlock();
        app->reset_state(false);
        push_ok("snapshot", sample_state());
        drain();
        log->sent.clear();
        app->conn.workspace_switching = c.switching;
        app->secrets.revealed.replace("code", clock.now());
        clipboard.text = "secret";
        // Arms the guard for this text. The clock does not move afterwards, so the empty clipboard
        // below comes from the notification and not from the deadline.
        copy_to_clipboard(*app, "secret", true);
        const auto generation = app->conn.generation;
        push_notification(c.method);
        drain();
        EXPECT_EQ(sent_methods(), c.follow_ups);
        EXPECT_EQ(app->unlocked, !c.locked_after);
        // A reset raises the generation by one, so replies to requests sent before it no longer
        // match.
        EXPECT_EQ(app->conn.generation, generation + (c.reset ? 1 : 0));
        EXPECT_TRUE(app->secrets.revealed.text.empty());
        EXPECT_EQ(clipboard.text, "");
        EXPECT_FALSE(app->secrets.clipboard_guard.armed());
        app->conn.workspace_switching = false;
    }
}

// The state behind the form is reset, but the form keeps its edit token and what was typed. The
// message goes into the form, where the user is working.
TEST_F(EventPump, WorkspaceChangedKeepsTheOpenFormAndTellsIt) {
    unlock();
    open_form("save-note", "lease-1");
    push_notification("workspace-changed");
    drain();
    ASSERT_TRUE(app->dialogs.form.has_value());
    EXPECT_EQ(app->dialogs.form->params["editToken"], "lease-1");
    EXPECT_EQ(app->dialogs.form->error,
              "Teamzugang wurde geändert. Deine Eingaben bleiben geöffnet; Rolle und Mitgliedschaft unter "
              "Arbeitsbereiche prüfen.");
    EXPECT_EQ(app->dialogs.form->error_count, 1u);
}

// Two writes succeed in one batch, and the reload goes out once after both. The answered methods
// are free again, while the two follow-ups now wait for their own answers.
TEST_F(EventPump, GenericSuccessFollowUpsGoOutOncePerBatch) {
    unlock();
    app->request("save-note", json::object());
    app->request("favorite", json::object());
    log->sent.clear();
    push_ok("save-note", "n1");
    push_ok("favorite", nullptr);
    drain();
    EXPECT_EQ(sent_methods(), (Methods{"snapshot", "status"}));
    EXPECT_EQ(app->info_message, "Änderung erfolgreich gespeichert.");
    EXPECT_TRUE(app->conn.in_flight.count("snapshot") && app->conn.in_flight.count("status"));
    EXPECT_FALSE(app->conn.in_flight.count("save-note") || app->conn.in_flight.count("favorite"));
}

// The number shown as added leaves out replacements and stops at zero: 3 added with 1 replaced
// reads 2, and 1 added with 4 replaced reads 0. When added is zero, negative or absent, the
// package text appears instead. Counts of the wrong type do not break the message, and "exporter"
// is not taken for an export.
TEST_F(EventPump, GenericSuccessTexts) {
    struct Case {
        const char* method;
        json result;
        const char* text;
    };
    const Case cases[] = {
        {"apply-import",
         {{"added", 3}, {"replaced", 1}, {"skipped", 2}},
         "Serverimport abgeschlossen. 2 hinzugefügt, 1 ersetzt, 2 übersprungen."},
        {"apply-import", {{"added", 0}, {"replaced", 5}, {"skipped", 0}}, "Paketimport abgeschlossen."},
        {"apply-import",
         {{"added", 1}, {"replaced", 4}},
         "Serverimport abgeschlossen. 0 hinzugefügt, 4 ersetzt, 0 übersprungen."},
        {"apply-import", {{"added", -3}, {"replaced", "1"}, {"skipped", 1.5}}, "Paketimport abgeschlossen."},
        {"apply-import", "kein Objekt", "Paketimport abgeschlossen."},
        {"backup", nullptr, "Datei erfolgreich geschrieben und abgeschlossen."},
        {"export-audit", nullptr, "Datei erfolgreich geschrieben und abgeschlossen."},
        {"exporter", nullptr, "Änderung erfolgreich gespeichert."},
        {"save-settings", nullptr, "Änderung erfolgreich gespeichert."},
        {"import-ssh", {{"imported", 2}}, "Änderung erfolgreich gespeichert."},
        {"never-sent-method", nullptr, "Änderung erfolgreich gespeichert."},
    };
    unlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // An old error has to vanish on success, or both messages would stand side by side.
        app->error_message = "alt";
        push_ok(c.method, c.result);
        drain();
        EXPECT_EQ(app->info_message, c.text);
        EXPECT_TRUE(app->error_message.empty());
    }
}

// The lease goes back before the reload is asked for, and it takes the token from the form, so the
// token must be read before the form is gone.
TEST_F(EventPump, GenericSuccessForTheOpenFormClosesItAndReturnsItsLease) {
    unlock();
    const std::uint64_t id = open_form("export-server", "lease-3").id;
    push_ok("export-server", nullptr, id);
    drain();
    EXPECT_FALSE(app->dialogs.form.has_value());
    EXPECT_EQ(app->info_message, "Datei erfolgreich geschrieben und abgeschlossen.");
    EXPECT_EQ(sent_methods(), (Methods{"team-edit-end", "snapshot", "status"}));
    EXPECT_EQ(log->sent[0].args, json({{"editToken", "lease-3"}}));
}

TEST_F(EventPump, StaleRepliesChangeNothingAndKeepNoMethodBlocked) {
    unlock();
    app->request("save-note", json::object());
    // Built before the reset, so it carries the old generation.
    BackendEvent stale = event("save-note");
    stale.ok = true;
    app->reset_state(false);
    // Stands for the same method sent again in the new generation. If the stale reply freed it, a
    // second request could go out while this one is unanswered.
    app->conn.in_flight.insert("save-note");
    log->waiting.push_back(stale);
    drain();
    EXPECT_TRUE(app->conn.in_flight.count("save-note"));  // only the current generation frees a method
    EXPECT_TRUE(app->info_message.empty());
}

// A reply must name the current session of its own kind: ssh-1 is right for ssh-io and wrong for
// vnc-io. A reply with an empty session id is let through.
TEST_F(EventPump, SessionFilters) {
    struct Case {
        const char* method;
        const char* session;
        bool applied;
    };
    const Case cases[] = {
        {"ssh-io", "ssh-old", false}, {"ssh-io", "ssh-1", true}, {"ssh-io", "", true},
        {"vnc-io", "ssh-1", false},   {"vnc-io", "vnc-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.session);
        unlock();
        app->sessions.ssh.session_id = "ssh-1";
        app->sessions.ssh.connected = true;
        app->sessions.vnc.session_id = "vnc-1";
        app->sessions.vnc.connected = true;
        app->conn.in_flight.insert(c.method);
        BackendEvent e = event(c.method);
        e.session_id = c.session;
        e.ok = false;
        e.error = "getrennt";
        log->waiting.push_back(e);
        drain();
        EXPECT_FALSE(app->conn.in_flight.count(c.method));  // freed before the session filter
        EXPECT_EQ(app->error_message, c.applied ? "getrennt" : "");
        app->error_message.clear();
    }
}

// A resize can be answered after its terminal has closed, and an error about it would then mean
// nothing to the user.
TEST_F(EventPump, AResizeReplyIsDroppedWhileNoTerminalIsConnected) {
    unlock();
    push_error("ssh-resize", "zu spät");
    drain();
    EXPECT_TRUE(app->error_message.empty());
    app->sessions.ssh.connected = true;
    push_error("ssh-resize", "zu spät");
    drain();
    EXPECT_EQ(app->error_message, "zu spät");
}

TEST_F(EventPump, ClipboardGuardFiresAtItsDeadline) {
    unlock();
    copy_to_clipboard(*app, "s3cret", true);
    EXPECT_EQ(clipboard.text, "s3cret");
    // One nanosecond before the limit nothing may happen. The guard fires at 30 s exactly, unlike
    // the revealed secret below, which is still shown at its limit.
    clock.advance(std::chrono::seconds(30) - std::chrono::nanoseconds(1));
    drain();
    EXPECT_EQ(clipboard.text, "s3cret");
    EXPECT_TRUE(app->secrets.clipboard_guard.armed());
    clock.advance(std::chrono::nanoseconds(1));  // exactly 30 s: due
    drain();
    EXPECT_EQ(clipboard.text, "");
    EXPECT_FALSE(app->secrets.clipboard_guard.armed());
}

TEST_F(EventPump, RevealedSecretIsWipedStrictlyAfterItsDeadlineAlsoWithoutEvents) {
    unlock();
    app->secrets.revealed.replace("hunter2", clock.now());
    clock.advance(std::chrono::seconds(15));  // exactly 15 s: still shown
    drain();
    EXPECT_EQ(app->secrets.revealed.text, "hunter2");
    const char* buffer = app->secrets.revealed.text.data();
    clock.advance(std::chrono::nanoseconds(1));
    drain();
    EXPECT_TRUE(app->secrets.revealed.text.empty());
    EXPECT_EQ(app->secrets.revealed.text.data(), buffer);  // the buffer is kept, and zeroed
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(buffer[i], '\0');
}

// The copy is 31 s old at the second drain(), past its 30 s, with no bridge left to deliver
// events.
TEST_F(EventPump, DeadlinesAreCheckedWithoutABackendToo) {
    copy_to_clipboard(*app, "s3cret", true);
    push_fatal("weg");
    drain();
    clock.advance(std::chrono::seconds(31));
    drain();
    EXPECT_EQ(clipboard.text, "");
}

}  // namespace
}  // namespace trelvik::testing
