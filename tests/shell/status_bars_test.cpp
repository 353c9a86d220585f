/*
 * Checks the shell's bars at two levels. The model tests hand JSON documents or a prepared app
 * straight to functions such as store_labels, chip_width and session_chips and compare the
 * results. The Bars tests set fields on the app, draw it in a headless window and look nodes up by
 * role and label, so a changed field shows only after another frame. Expected texts are spelled
 * out in German at both levels, so rewording a label means changing it here too.
 */
#include "shell/status_bars.hpp"

#include "../app/app_fixture.hpp"
#include "app/status_bar_model.hpp"

namespace trelvik::testing {
namespace {

using Labels = std::vector<std::string>;

// --- what the bars show --------------------------------------------------------

TEST(StatusBarModel, StoreLabelsNameTheStoreItsConnectionAndTheRole) {
    struct Case {
        const char* name;
        trelvik::Json context;
        Labels labels;
    };
    const char* shared = "Gemeinsamer verschlüsselter Bestand";
    // Only a boolean true makes a store shared; the text "true" does not. A missing or mistyped
    // connection reads "Auf diesem Gerät", while a text that is not recognised reads "Verbindung
    // prüfen". A missing or mistyped role counts as administration, and a revoked connection drops
    // the role label altogether.
    const Case cases[] = {
        {"local store", {{"id", "local"}}, {"Lokaler verschlüsselter Bestand"}},
        {"shared as text counts as local", {{"shared", "true"}}, {"Lokaler verschlüsselter Bestand"}},
        {"revoked: no role",
         {{"shared", true}, {"connection", "revoked"}, {"role", "editor"}},
         {shared, "Zugang entzogen"}},
        {"owner administers",
         {{"shared", true}, {"connection", "online"}, {"role", "owner"}},
         {shared, "Verbunden", "Administration"}},
        {"no role administers",
         {{"shared", true}, {"connection", "offline"}},
         {shared, "Offline-Kopie", "Administration"}},
        {"reader",
         {{"shared", true}, {"connection", "conflict"}, {"role", "reader"}},
         {shared, "Änderungen vergleichen", "Lesen"}},
        {"editor, connection missing",
         {{"shared", true}, {"role", "editor"}},
         {shared, "Auf diesem Gerät", "Bearbeiten"}},
        {"connection not a text, role not a text",
         {{"shared", true}, {"connection", 3}, {"role", 1}},
         {shared, "Auf diesem Gerät", "Administration"}},
        {"unknown connection",
         {{"shared", true}, {"connection", "wandering"}, {"role", "editor"}},
         {shared, "Verbindung prüfen", "Bearbeiten"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store_labels({{"context", c.context}}), c.labels);
    }
    // A null document must give the local label too, so callers may ask before any state has been
    // loaded.
    EXPECT_EQ(store_labels(nullptr), Labels{"Lokaler verschlüsselter Bestand"});
}

TEST(StatusBarModel, CountsReadMissingOrMistypedListsAsZero) {
    // The numbers are list lengths, so the elements can be anything: three entries under "servers"
    // give 3, whatever they hold.
    EXPECT_EQ(counts_text({{"servers", {1, 2, 3}}, {"keys", {1}}}), "3 Server · 1 Schlüssel");
    EXPECT_EQ(counts_text({{"servers", "viele"}}), "0 Server · 0 Schlüssel");
    EXPECT_EQ(counts_text(nullptr), "0 Server · 0 Schlüssel");
}

TEST(StatusBarModel, BackupProblemNeedsANonEmptyText) {
    EXPECT_TRUE(backup_problem({{"backupError", "Datenträger voll"}}));
    EXPECT_FALSE(backup_problem({{"backupError", ""}}));
    // A flag without a message is no problem to report; the value has to be a text.
    EXPECT_FALSE(backup_problem({{"backupError", true}}));
    EXPECT_FALSE(backup_problem(trelvik::Json::object()));
}

TEST(StatusBarModel, ChipsShareTheRowBetween72And240Points) {
    EXPECT_FLOAT_EQ(chip_width(150, 8, 2), 72);  // 71 is below the bound
    // The gaps come off before the division: (400 - 8) / 2 = 196. A single chip has no gap and
    // would get all 900, so the upper bound cuts it to 240. Zero chips return 0 instead of
    // dividing by zero.
    EXPECT_FLOAT_EQ(chip_width(400, 8, 2), 196);
    EXPECT_FLOAT_EQ(chip_width(900, 8, 1), 240);
    EXPECT_FLOAT_EQ(chip_width(900, 8, 0), 0);
}

TEST(StatusBarModel, StoreStateNoticeForSharedStoresOffLineOrWithAPendingOperation) {
    struct Case {
        const char* name;
        trelvik::Json context;
        bool shown;
        const char* chip;
        bool revoked;
        const char* detail;
    };
    // A local store stays silent even when its connection says "offline". For a shared store that
    // is online, only a pending operation brings up the notice; a missing connection is treated as
    // read-only, like "offline", but keeps its own chip text.
    const Case cases[] = {
        {"local", {{"connection", "offline"}}, false, "", false, ""},
        {"online, nothing pending", {{"shared", true}, {"connection", "online"}}, false, "", false, ""},
        {"online with a pending write",
         {{"shared", true}, {"connection", "online"}, {"pending", "write"}},
         true,
         "Unbestätigter Vorgang",
         false,
         "Dein Entwurf bleibt verschlüsselt gespeichert."},
        {"revoked",
         {{"shared", true}, {"connection", "revoked"}},
         true,
         "Zugang entzogen",
         true,
         "Mitgliedschaft prüfen lassen oder zum lokalen Bestand wechseln."},
        {"offline",
         {{"shared", true}, {"connection", "offline"}},
         true,
         "Offline-Kopie",
         false,
         "Gemeinsame Daten sind derzeit schreibgeschützt."},
        {"no connection",
         {{"shared", true}},
         true,
         "Auf diesem Gerät",
         false,
         "Gemeinsame Daten sind derzeit schreibgeschützt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoreStateNotice notice = store_state_notice({{"context", c.context}});
        EXPECT_EQ(notice.shown, c.shown);
        // Hidden notices are compared by their flag alone, so the empty texts in the first two
        // rows are placeholders and not a promise about the other fields.
        if (!c.shown) continue;
        EXPECT_EQ(notice.chip, c.chip);
        EXPECT_EQ(notice.revoked, c.revoked);
        EXPECT_EQ(notice.detail, c.detail);
    }
}

class BarModel : public AppFixture {
protected:
    void SetUp() override {
        // GoogleTest calls just the most derived SetUp, so the base version has to be called by
        // hand, and before unlock() uses the fixture.
        AppFixture::SetUp();
        unlock();
    }
};

TEST_F(BarModel, OnlyUserRequestsCountAsWorkUnderWay) {
    // Starts from an empty set, so that a request left over from the set-up cannot decide the
    // result.
    app->conn.in_flight.clear();
    EXPECT_FALSE(work_under_way(*app));
    for (const char* background : {"status", "activity", "ssh-io", "vnc-io", "ssh-resize"})
        app->conn.in_flight.insert(background);
    EXPECT_FALSE(work_under_way(*app));
    // One user request is enough, even among five background ones.
    app->conn.in_flight.insert("save-server");
    EXPECT_TRUE(work_under_way(*app));
}

TEST_F(BarModel, BackTabNamesWhereBackLeadsOnTheLivePageAndThePageElsewhere) {
    app->nav.open_for_server("s1", Page::Credentials);
    app->nav.enter_live_session(Page::SshConsole);
    EXPECT_EQ(back_tab(*app, true).label, "Zugänge");
    // The callback accepts whatever id it is asked about, so going back is not refused. The
    // console is then opened with plain open(), which brings no server along, unlike
    // open_for_server() above.
    app->nav.navigate_back([](const std::string&) { return true; });
    app->nav.open(Page::SshConsole);
    BackTab tab = back_tab(*app, true);
    EXPECT_EQ(tab.label, "Eintragsdetails");  // the page left is known, but no server is remembered
    EXPECT_TRUE(tab.navigates);
    EXPECT_FALSE(tab.selected);

    app->nav.open(Page::Overview);
    app->nav.enter_live_session(Page::SshConsole);
    EXPECT_EQ(back_tab(*app, true).label, "Eintragsdetails");

    // Away from a live page the two flags swap: the tab stands for the current page, so it is
    // selected and leads nowhere. On a live page it is a way out, so it navigates and is not
    // selected.
    app->nav.open(Page::Keys);
    tab = back_tab(*app, false);
    EXPECT_EQ(tab.label, "Schlüssel");
    EXPECT_TRUE(tab.selected);
    EXPECT_FALSE(tab.navigates);
}

TEST_F(BarModel, SessionChipsNameTheServerMarkAnEndedShellAndDisableRemovedServers) {
    EXPECT_TRUE(session_chips(*app).empty());

    app->sessions.ssh.server_id = "s1";
    app->sessions.ssh.session_id = "ssh-7";
    app->sessions.ssh.connected = false;  // ended, not closed
    // No server in the state has this id. The chip still appears because the session is connected,
    // but it loses the name and cannot be clicked.
    app->sessions.vnc.server_id = "gone";
    app->sessions.vnc.connected = true;
    app->nav.open_for_server("s1", Page::SshConsole);
    std::vector<SessionChip> chips = session_chips(*app);
    // Stops the test here if the count is wrong, because the checks below index both chips.
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].label, "SSH · alpha (beendet)");
    EXPECT_TRUE(chips[0].enabled);
    EXPECT_TRUE(chips[0].selected);
    EXPECT_EQ(chips[0].page, Page::SshConsole);
    EXPECT_EQ(chips[1].label, "VNC");
    EXPECT_FALSE(chips[1].enabled);
    EXPECT_FALSE(chips[1].selected);

    app->sessions.ssh.connected = true;
    // With an unusable name the server is treated like a removed one: the label falls back to
    // "SSH" and the chip is disabled, although the entry still exists and the shell is connected
    // again.
    edit_state(*app, [&](json& s) { s["servers"][0]["name"] = 5; });  // a name that is not a text
    chips = session_chips(*app);
    EXPECT_EQ(chips[0].label, "SSH");
    EXPECT_FALSE(chips[0].enabled);
}

// --- the bars in a headless window ----------------------------------------------

class Bars : public BarModel {
protected:
    // Built with the fixture object, so it exists before SetUp runs and outlives TearDown.
    HeadlessGui gui;
    void frame(int count = 1) {
        for (int i = 0; i < count; ++i) gui.frame(*app);
    }
    // Static, and so not tied to the gui member: the lookup also finds nodes drawn by another
    // HeadlessGui, which the narrow-bar test relies on.
    static const AccessNode* node(const std::string& role, const std::string& label) {
        return HeadlessGui::node(role, label);
    }
    static bool shown(const std::string& role, const std::string& label) { return HeadlessGui::shown(role, label); }
    void click(const std::string& role, const std::string& label) { gui.click_node(*app, role, label); }
};

TEST_F(Bars, StatusBarShowsWorkUnderWayAndTheBackupErrorLeadsToTheBackupSettings) {
    app->status = {{"backupError", "Datenträger voll"}};
    frame();
    EXPECT_TRUE(shown("text", "Lokaler verschlüsselter Bestand"));
    EXPECT_TRUE(shown("text", "2 Server · 0 Schlüssel"));
    EXPECT_FALSE(shown("text", "Vorgang läuft …"));

    // A background request must leave the bar unchanged; the user request added next is what
    // brings up the text, matching work_under_way().
    app->conn.in_flight.insert("status");
    frame();
    EXPECT_FALSE(shown("text", "Vorgang läuft …"));
    app->conn.in_flight.insert("save-server");
    frame();
    EXPECT_TRUE(shown("text", "Vorgang läuft …"));

    click("button", "Sicherungsfehler prüfen");
    EXPECT_EQ(app->nav.page(), Page::Settings);
    EXPECT_EQ(app->nav.settings_section(), SettingsSection::Backups);
}

TEST_F(Bars, CountsSitAtTheRightEndOfAWideBar) {
    frame();
    const AccessNode* counts = node("text", "2 Server · 0 Schlüssel");
    ASSERT_TRUE(counts);
    const float bar_right = 1280 - 12;  // the status bar's inner margin
    // The right edge is x + w and should land within one point of 1280 - 12 = 1268, which leaves
    // room for rounding in the text layout.
    EXPECT_NEAR(counts->rect.x + counts->rect.w, bar_right, 1.0f);
}

TEST_F(Bars, NoticeClosesTheErrorFirstThenTheConfirmation) {
    app->error_message = "Speichern fehlgeschlagen.";
    app->info_message = "Server gespeichert.";
    frame();
    EXPECT_TRUE(shown("text", "Fehler"));
    EXPECT_TRUE(shown("text", "Speichern fehlgeschlagen."));
    EXPECT_FALSE(shown("text", "Server gespeichert."));

    // Each click clears one message. The confirmation is looked up without another frame() call,
    // so click() has to leave a freshly drawn tree behind.
    click("button", "Schließen");
    EXPECT_TRUE(app->error_message.empty());
    EXPECT_EQ(app->info_message, "Server gespeichert.");
    EXPECT_TRUE(shown("text", "Server gespeichert."));
    EXPECT_FALSE(shown("text", "Fehler"));

    click("button", "Schließen");
    EXPECT_TRUE(app->info_message.empty());
}

TEST_F(Bars, StoreStateButtonOpensTheMembersOfTheWorkspacesPage) {
    edit_state(*app, [&](json& s) {
        // A revoked connection makes the notice appear, and with it the button clicked below.
        s["context"] = {{"id", "team"}, {"shared", true}, {"connection", "revoked"}, {"role", "editor"}};
    });
    frame();
    EXPECT_TRUE(shown("text", "Zugang entzogen"));
    click("button", "Arbeitsbereich prüfen");
    EXPECT_EQ(app->nav.page(), Page::Workspaces);
    EXPECT_TRUE(app->team.members_tab());
}

TEST_F(Bars, ChipSwitchesToItsSessionAndTheBackTabReturns) {
    app->select_server("s1", false, Page::Overview);
    // The session belongs to s2 while s1 is selected, so the test can tell whether the chip and
    // the back tab switch the server as well as the page.
    app->sessions.vnc.server_id = "s2";
    app->sessions.vnc.session_id = "vnc-1";
    app->sessions.vnc.connected = true;
    frame();
    EXPECT_TRUE(shown("tab", "Eintragsdetails"));  // Übersicht, selected
    EXPECT_TRUE(node("tab", "Eintragsdetails")->checked.value_or(false));

    click("tab", "VNC · beta");
    EXPECT_EQ(app->nav.page(), Page::VncViewer);
    EXPECT_EQ(app->nav.selected_server_id(), "s2");
    EXPECT_TRUE(node("tab", "VNC · beta")->checked.value_or(false));

    click("tab", "Eintragsdetails");  // back to where the session was opened from
    EXPECT_EQ(app->nav.page(), Page::Overview);
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
}

TEST_F(Bars, TwoChipsInANarrowBarKeepTheirLowerBound) {
    // A second window, 200 points wide; the fixture's own gui is not drawn in this test.
    HeadlessGui narrow(ImVec2(200, 600));
    app->sessions.ssh.server_id = "s1";
    app->sessions.ssh.session_id = "ssh-1";
    app->sessions.ssh.connected = true;
    app->sessions.vnc.server_id = "s2";
    app->sessions.vnc.connected = true;
    // Set before the first frame, so the sidebar takes none of the narrow width.
    app->views.sidebar_shown = false;
    app->views.layout_done = true;
    narrow.frame(*app);
    narrow.frame(*app);
    for (const char* label : {"SSH · alpha", "VNC · beta"}) {
        const AccessNode* chip = node("tab", label);
        ASSERT_TRUE(chip) << label;
        // Exactly 72, the lower bound of chip_width(): the chips must not be squeezed further to
        // fit.
        EXPECT_FLOAT_EQ(chip->rect.w, 72) << label;
    }
}

TEST_F(Bars, ServerSearchShortcutAsksTheSidebarForTheKeyboard) {
    // Cleared first, so a true afterwards can only come from the call.
    app->views.sidebar.focus_search_request = false;
    focus_server_search(app->views);
    EXPECT_TRUE(app->views.sidebar.focus_search_request);
}

}  // namespace
}  // namespace trelvik::testing
