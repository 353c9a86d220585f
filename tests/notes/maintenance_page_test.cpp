/*
 * Covers reminders in two places, the maintenance tab of one server and the page with the
 * reminders of all active servers. Most tests go through show_page, which loads the two servers
 * below and fixes today's date, so that the status groups do not depend on the clock. The filter
 * lives in app->views.maintenance_filter; tests set it through the controls or directly, followed
 * by a frame. Clicks on a reminder either send a request at once or open a form first.
 */
#include "page_fixture.hpp"

namespace trelvik::testing {
namespace {

// Seen from 2025-03-05, r1 is four days overdue and r2 is due today. r3 has an even older date but
// is done, so it must not count as overdue. r9 lies in the future and belongs to an archived
// server.
json servers() {
    return json::array({
        {{"id", "s1"},
         {"name", "alpha"},
         {"reminders",
          json::array({
              {{"id", "r1"}, {"title", "Patch"}, {"due", "2025-03-01"}, {"owner", "Ops"}, {"repeatDays", 7}},
              {{"id", "r2"}, {"title", "Heute prüfen"}, {"due", "2025-03-05"}, {"kind", "access"}, {"repeatDays", 1}},
              {{"id", "r3"}, {"title", "Aufräumen"}, {"due", "2025-01-01"}, {"done", true}, {"repeatDays", 0}},
          })}},
        {{"id", "s2"},
         {"name", "beta"},
         {"archived", true},
         {"reminders", json::array({{{"id", "r9"}, {"title", "Abbau"}, {"due", "2025-06-01"}}})}},
    });
}

class MaintenancePage : public PageTest {
protected:
    void show_page(Page page, const std::string& server, json context = {{"id", "local"}, {"revision", 7}}) {
        show(page, servers(), server, json::object(), std::move(context));
        // Set once show has unlocked the store and drawn its frames; the extra frame then groups
        // the rows by this date.
        app->status["today"] = "2025-03-05";
        frame();
    }
};

TEST_F(MaintenancePage, ServerTabGroupsRowsByStatus) {
    show_page(Page::Maintenance, "s1");
    EXPECT_TRUE(shown("heading", "Wartung und Prüfungen"));
    std::vector<std::string> groups;
    // All five headings are collected in drawing order, so the comparison checks their order and
    // also that groups without rows, such as "Demnächst", have no heading.
    for (const std::string& label : labels("text"))
        if (label == "Offen" || label == "Überfällig" || label == "Heute" || label == "Demnächst" ||
            label == "Erledigt")
            groups.push_back(label);
    EXPECT_EQ(groups, (std::vector<std::string>{"Überfällig", "Heute", "Erledigt"}));
    EXPECT_TRUE(shown("text", "01.03.2025"));
    EXPECT_TRUE(shown("text", "Verantwortlich: Ops"));
    EXPECT_TRUE(shown("text", "Alle 7 Tage"));
    // An interval of one day has its own word: r2 with repeatDays 1 reads "Täglich", not "Alle 1
    // Tage".
    EXPECT_TRUE(shown("text", "Täglich"));
    EXPECT_TRUE(shown("text", "Zugänge prüfen"));
    EXPECT_EQ(count("button", "Erledigen"), 2);  // not for the done one
    // The done reminder loses its complete button but keeps its menu, hence three menus and two
    // buttons.
    EXPECT_EQ(count("button", "Weitere Aktionen"), 3);
    EXPECT_FALSE(shown("link", "alpha"));  // the server's own tab names no server
}

TEST_F(MaintenancePage, CompleteEditAndDelete) {
    show_page(Page::Maintenance, "s1");
    // Several rows carry this button. The overdue group is drawn first, so the click lands on r1.
    click("button", "Erledigen");
    ASSERT_EQ(sent("complete-reminder").size(), 1u);
    EXPECT_EQ(sent("complete-reminder")[0],
              json({{"serverId", "s1"}, {"id", "r1"}, {"contextId", "local"}, {"baseRevision", 7}}));

    click("button", "Weitere Aktionen");
    click("menuitem", "Bearbeiten");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->action, "save-reminder");
    // When editing, the reminder's id is part of the values; the deletion below carries it in the
    // params.
    EXPECT_EQ(app->dialogs.form->values["id"], "r1");
    EXPECT_EQ(app->dialogs.form->params["serverId"], "s1");
    close_form();

    click("button", "Weitere Aktionen");
    click("menuitem", "Löschen");
    ASSERT_TRUE(app->dialogs.form);
    // Deleting waits for a confirmation, whereas completing was sent at once.
    EXPECT_EQ(app->dialogs.form->action, "delete-reminder");
    EXPECT_EQ(app->dialogs.form->confirmation, "Termin „Patch“ löschen.");
    EXPECT_EQ(app->dialogs.form->params["serverId"], "s1");
    EXPECT_EQ(app->dialogs.form->params["id"], "r1");
}

TEST_F(MaintenancePage, AddReminderAndTheLinkToAllReminders) {
    show_page(Page::Maintenance, "s1");
    click("button", "Termin hinzufügen");
    ASSERT_TRUE(app->dialogs.form);
    EXPECT_EQ(app->dialogs.form->title, "Termin speichern");
    // repeatDays starts as the number 0; the json comparison would not accept the text "0".
    EXPECT_EQ(app->dialogs.form->values, json({{"kind", "maintenance"}, {"repeatDays", 0}}));
    close_form();
    click("link", "Alle Termine");
    EXPECT_EQ(app->nav.page(), Page::AllReminders);
    // Going to the page for all servers keeps s1 selected.
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
}

TEST_F(MaintenancePage, ArchivedServerListsItsRemindersOnItsOwnTabOnly) {
    show_page(Page::Maintenance, "s2");
    EXPECT_TRUE(shown("text", "Abbau"));
    app->nav.open(Page::AllReminders);
    frame();
    // The filter is still at its start, so it is the archived flag of s2 that keeps r9 off this
    // page.
    EXPECT_FALSE(shown("text", "Abbau"));
    EXPECT_TRUE(shown("text", "Patch"));
}

TEST_F(MaintenancePage, AllRemindersFilterAndEmptyTexts) {
    // The empty id opens the page with no server selected.
    show_page(Page::AllReminders, "");
    EXPECT_TRUE(shown("combobox", "Terminstatus, Alle Termine"));
    EXPECT_FALSE(shown("button", "Filter zurücksetzen"));
    // This status takes what is overdue as well as what is due today: "Patch" from 1 March passes,
    // while "Aufräumen" is older but done and drops out.
    app->views.maintenance_filter.status = ReminderStatusFilter::DueByToday;
    frame();
    EXPECT_TRUE(shown("combobox", "Terminstatus, Bis heute fällig"));
    EXPECT_TRUE(shown("text", "Patch"));
    EXPECT_FALSE(shown("text", "Aufräumen"));
    // Query and status apply together. The text is the one for a selection without hits, not the
    // one for servers without reminders.
    app->views.maintenance_filter.query = "nirgends";
    frame();
    EXPECT_TRUE(shown("text", "Keine Termine für diese Auswahl."));
    click("button", "Filter zurücksetzen");
    EXPECT_EQ(app->views.maintenance_filter.query, "");
    EXPECT_EQ(app->views.maintenance_filter.status, ReminderStatusFilter::All);
    EXPECT_TRUE(shown("text", "Aufräumen"));

    // The combo box sets the filter.
    click("combobox", "Terminstatus, Alle Termine");
    click("menuitem", "Erledigte Termine");
    EXPECT_EQ(app->views.maintenance_filter.status, ReminderStatusFilter::Done);

    // A reset of the session state brings the filter back to its start.
    app->views.maintenance_filter.query = "x";
    // The status is still Done from the combo box, so the reset has both fields to undo.
    app->reset_state(false);
    EXPECT_EQ(app->views.maintenance_filter.query, "");
    EXPECT_EQ(app->views.maintenance_filter.status, ReminderStatusFilter::All);
}

TEST_F(MaintenancePage, EveryServerArchivedSaysSoOnAllReminders) {
    json all = servers();
    // s2 is archived already, so this leaves no active server.
    all[0]["archived"] = true;
    show(Page::AllReminders, all, "");
    EXPECT_TRUE(shown("text", "Für die aktiven Server sind keine Termine eingetragen."));
    // A set filter switches to the text about the selection, although there is nothing to filter
    // here either.
    app->views.maintenance_filter.status = ReminderStatusFilter::Done;
    frame();
    EXPECT_TRUE(shown("text", "Keine Termine für diese Auswahl."));
}

TEST_F(MaintenancePage, ServerNameOpensItsTabAndChangesNothingElse) {
    show_page(Page::AllReminders, "");
    // Both sidebar settings are moved away from their defaults, so a jump that reset them would be
    // noticed.
    app->views.sidebar.search = "alp";
    app->nav.show_favorites_only(true);
    click("link", "alpha");
    EXPECT_EQ(app->nav.page(), Page::Maintenance);
    EXPECT_EQ(app->nav.selected_server_id(), "s1");
    EXPECT_EQ(app->views.sidebar.search, "alp");
    EXPECT_TRUE(app->nav.favorites_only());
}

TEST_F(MaintenancePage, ReadOnlyStoreKeepsSearchAndFilterButNoActions) {
    show_page(Page::Maintenance, "s1", {{"id", "local"}, {"revision", 7}, {"readOnly", true}});
    EXPECT_FALSE(enabled("button", "Termin hinzufügen"));
    EXPECT_FALSE(enabled("button", "Erledigen"));
    EXPECT_FALSE(enabled("button", "Weitere Aktionen"));
    click("button", "Erledigen");
    // The button takes the click but must not send anything while it is disabled.
    EXPECT_TRUE(sent("complete-reminder").empty());
    app->nav.open(Page::AllReminders);
    frame();
    // Filter and search change only the view and not the store, so they stay usable.
    EXPECT_TRUE(enabled("combobox", "Terminstatus, Alle Termine"));
    EXPECT_TRUE(enabled("textbox", "Termine durchsuchen"));
}

TEST_F(MaintenancePage, EmptyServerTab) {
    // This server has no reminders key at all, which must read like an empty list.
    show(Page::Maintenance, json::array({{{"id", "s1"}, {"name", "alpha"}}}));
    EXPECT_TRUE(shown("text", "Für diesen Server sind keine Termine eingetragen."));
}

}  // namespace
}  // namespace trelvik::testing
