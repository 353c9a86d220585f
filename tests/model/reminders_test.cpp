/*
 * Follows reminders from a single JSON object to the sorted, filtered rows of the list across
 * servers. The first tests fix the parts: status against a given today, the order of two
 * reminders, the labels and the list of open ones. The ReminderRows fixture then feeds one set of
 * servers to collect_reminder_rows, whose results depend on those parts together. Today is passed
 * in as text, so the outcome does not depend on the clock.
 */
#include "model/reminders.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(ReminderStatus, DueDateAgainstTodayAsText) {
    struct Case {
        const char* name;
        json reminder;
        std::string today;
        ReminderStatus expected;
    };
    // Dates are compared character by character: 2025-3-5 differs from 2025-03-05 first at the
    // month, where 3 is greater than 0, so the same day counts as upcoming. Without a usable due
    // or today there is nothing to compare and the status is Open.
    const std::vector<Case> cases = {
        {"done in the past is done", {{"done", true}, {"due", "2020-01-01"}}, "2025-03-05", ReminderStatus::Done},
        {"done as text is not done", {{"done", "true"}, {"due", "2020-01-01"}}, "2025-03-05", ReminderStatus::Overdue},
        {"before today", {{"due", "2025-03-04"}}, "2025-03-05", ReminderStatus::Overdue},
        {"today", {{"due", "2025-03-05"}}, "2025-03-05", ReminderStatus::Today},
        {"after today", {{"due", "2025-03-06"}}, "2025-03-05", ReminderStatus::Upcoming},
        {"compared as text, not as date", {{"due", "2025-3-5"}}, "2025-03-05", ReminderStatus::Upcoming},
        {"no today", {{"due", "2020-01-01"}}, "", ReminderStatus::Open},
        {"no due", json::object(), "2025-03-05", ReminderStatus::Open},
        {"due as number", {{"due", 20250101}}, "2025-03-05", ReminderStatus::Open},
        {"empty due", {{"due", ""}}, "2025-03-05", ReminderStatus::Open},
        {"not an object", "Zettel", "2025-03-05", ReminderStatus::Open},
    };
    for (const Case& c : cases) EXPECT_EQ(reminder_status(c.reminder, c.today), c.expected) << c.name;
}

// Titles compare as unsigned bytes: "Task 10" precedes "Task 2" because 1 is less than 2, and ä
// starts with byte 195, above the 122 of z. With signed bytes ä would come first.
TEST(ReminderOrder, OpenFirstThenDueThenTitleInByteOrder) {
    struct Case {
        const char* name;
        json a, b;
    };
    // In every case a comes strictly before b.
    const std::vector<Case> cases = {
        {"open before done", {{"due", "2030-01-01"}}, {{"done", true}, {"due", "2020-01-01"}}},
        {"missing due before empty due", {{"title", "z"}}, {{"due", ""}, {"title", "a"}}},
        {"non-text due counts as missing", {{"due", 5}, {"title", "z"}}, {{"due", ""}}},
        {"empty due before a date", {{"due", ""}}, {{"due", "2020-01-01"}}},
        {"earlier date first", {{"due", "2024-01-01"}}, {{"due", "2024-01-02"}}},
        {"upper case before lower case", {{"title", "B"}}, {{"title", "b"}}},
        {"bytes, not natural order", {{"title", "Task 10"}}, {{"title", "Task 2"}}},
        {"missing title before any title", json::object(), {{"title", ""}}},
        {"umlaut after z (unsigned bytes)", {{"title", "z"}}, {{"title", "ä"}}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(reminder_order(c.a, c.b) < 0) << c.name;
        // The swapped call must give the opposite sign; a comparison that claimed "before" both
        // ways would be useless for sorting.
        EXPECT_TRUE(reminder_order(c.b, c.a) > 0) << c.name;
    }
    // Members outside the order, here owner, leave two reminders equal.
    EXPECT_TRUE(reminder_order({{"title", "x"}, {"owner", "a"}}, {{"title", "x"}, {"owner", "b"}}) == 0);
}

TEST(ReminderLabels, KindAndRepeat) {
    EXPECT_EQ(reminder_kind_label({{"kind", "rotation"}}), "Schlüsselrotation");
    EXPECT_EQ(reminder_kind_label({{"kind", "access"}}), "Zugänge prüfen");
    EXPECT_EQ(reminder_kind_label({{"kind", "maintenance"}}), "Wartung");
    // An unknown kind, or a value that is no object at all, gets the maintenance label instead of
    // an empty one.
    EXPECT_EQ(reminder_kind_label({{"kind", "sonstiges"}}), "Wartung");
    EXPECT_EQ(reminder_kind_label(json(3)), "Wartung");

    // The same number can be stored in two ways: an int literal becomes a signed JSON integer,
    // while parse stores 1 as unsigned. Both must give a text. Zero, negative numbers, fractions
    // such as 1.0 and other types give none.
    const std::vector<std::pair<json, std::string>> repeats = {
        {1, "Täglich"},     {json::parse("1"), "Täglich"},
        {7, "Alle 7 Tage"}, {json::parse("14"), "Alle 14 Tage"},
        {2, "Alle 2 Tage"}, {0, ""},
        {-3, ""},           {1.0, ""},
        {2.5, ""},          {"7", ""},
        {nullptr, ""},
    };
    for (const auto& [days, expected] : repeats)
        EXPECT_EQ(reminder_repeat_text({{"repeatDays", days}}), expected) << days;
}

TEST(OpenReminders, NotDoneInStoredOrder) {
    // The text "true" does not count as done, so c stays open next to b.
    const json reminders = json::array({{{"id", "a"}, {"done", true}}, {{"id", "b"}}, {{"id", "c"}, {"done", "true"}}});
    const auto open = open_reminders(reminders);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ((*open[0])["id"], "b");
    EXPECT_EQ((*open[1])["id"], "c");
    EXPECT_TRUE(open_reminders(json::object()).empty());
}

// Shares one list of servers between the row tests and reduces the rows to ids, so that an
// expected result fits on one line.
class ReminderRows : public ::testing::Test {
protected:
    // The data is built for ties and odd input. r2 and r4 agree in title and due date, so the
    // server name must decide between them; s3 is archived, s4 holds text where a list belongs,
    // and s1 has an entry that is no object.
    json servers = json::array({
        {{"id", "s1"},
         {"name", "beta"},
         {"reminders",
          json::array({
              {{"id", "r1"}, {"title", "Zertifikat"}, {"due", "2025-03-05"}, {"owner", "Mueller"}, {"kind", "access"}},
              {{"id", "r2"}, {"title", "Patch"}, {"due", "2025-03-01"}},
              {{"id", "r3"}, {"title", "Alt"}, {"due", "2024-01-01"}, {"done", true}},
              "kein Objekt",
          })}},
        {{"id", "s2"},
         {"name", "Alpha"},
         {"reminders",
          json::array({{{"id", "r4"}, {"title", "Patch"}, {"due", "2025-03-01"}},
                       {{"id", "r5"}, {"title", "Später"}, {"due", "2025-04-01"}, {"kind", "rotation"}}})}},
        {{"id", "s3"},
         {"name", "archiviert"},
         {"archived", true},
         {"reminders", json::array({{{"id", "r6"}, {"title", "Stilllegen"}}})}},
        {{"id", "s4"}, {"name", "leer"}, {"reminders", "keine"}},
    });
    std::vector<std::string> rows(bool skip_archived, std::string_view query, ReminderStatusFilter filter,
                                  std::string_view today = "2025-03-05") {
        std::vector<std::string> out;
        // get_ref hands over the stored array by reference, without a copy, and throws if servers
        // were no array. The is_object check comes first because value() throws on anything but an
        // object, such as the text entry, which is shown as "-".
        for (const ReminderRow& row :
             collect_reminder_rows(servers.get_ref<const json::array_t&>(), skip_archived, query, filter, today))
            out.push_back(row.reminder->is_object() ? row.reminder->value("id", "?") : "-");
        return out;
    }
};

TEST_F(ReminderRows, FilterSearchAndOrder) {
    struct Case {
        const char* name;
        bool skip_archived;
        std::string query;
        // The filters differ on reminders without a due date: NotDone keeps the text entry,
        // DueByToday leaves it out. With an empty today no reminder is overdue or due today, so
        // DueByToday finds nothing.
        ReminderStatusFilter filter;
        std::string today;
        std::vector<std::string> expected;
    };
    // Against 2025-03-05 the order is: no due date, overdue (r4, r2), today (r1), upcoming (r5),
    // done (r3), although r3 has the oldest date. Search words may match in different places:
    // "patch beta" finds Patch in the title and beta in the server name, which leaves r2 and drops
    // r4 on Alpha.
    const std::vector<Case> cases = {
        // "kein Objekt" has no due and comes first; equal Patch reminders: Alpha before beta.
        {"all, sorted", true, "", ReminderStatusFilter::All, "2025-03-05", {"-", "r4", "r2", "r1", "r5", "r3"}},
        {"archived server kept when asked",
         false,
         "",
         ReminderStatusFilter::All,
         "2025-03-05",
         {"-", "r6", "r4", "r2", "r1", "r5", "r3"}},
        {"not done", true, "", ReminderStatusFilter::NotDone, "2025-03-05", {"-", "r4", "r2", "r1", "r5"}},
        {"due by today", true, "", ReminderStatusFilter::DueByToday, "2025-03-05", {"r4", "r2", "r1"}},
        {"due by today without today", true, "", ReminderStatusFilter::DueByToday, "", {}},
        {"done", true, "", ReminderStatusFilter::Done, "2025-03-05", {"r3"}},
        {"owner folded", true, "müller", ReminderStatusFilter::All, "2025-03-05", {"r1"}},
        {"shown date", true, "05.03.2025", ReminderStatusFilter::All, "2025-03-05", {"r1"}},
        {"stored date", true, "2025-03-01", ReminderStatusFilter::All, "2025-03-05", {"r4", "r2"}},
        {"server name", true, "alpha", ReminderStatusFilter::All, "2025-03-05", {"r4", "r5"}},
        {"kind label", true, "schlüsselrotation", ReminderStatusFilter::All, "2025-03-05", {"r5"}},
        {"every word", true, "patch beta", ReminderStatusFilter::All, "2025-03-05", {"r2"}},
        {"only spaces", true, "   ", ReminderStatusFilter::All, "2025-03-05", {"-", "r4", "r2", "r1", "r5", "r3"}},
        {"nothing found", true, "nirgends", ReminderStatusFilter::All, "2025-03-05", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(c.skip_archived, c.query, c.filter, c.today), c.expected) << c.name;
}

TEST_F(ReminderRows, StatusesNeverDecreaseAlongTheRows) {
    const auto all = collect_reminder_rows(servers.get_ref<const json::array_t&>(), false, "",
                                           ReminderStatusFilter::All, "2025-03-05");
    // This relies on the numeric order of the ReminderStatus values: Open, Overdue, Today,
    // Upcoming, Done. Moving one of them in the enum breaks the test even if the rows stay the
    // same. Starting at 1 keeps i - 1 valid and skips the loop for an empty list.
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].status, all[i].status) << i;
}

TEST(ReminderRowsOrder, EqualNamesKeepStateOrder) {
    // Server name and title are equal and no due date is set, so nothing is left to decide but the
    // position in the list.
    const json servers = json::array({
        {{"id", "x"}, {"name", "same"}, {"reminders", json::array({{{"id", "first"}, {"title", "t"}}})}},
        {{"id", "y"}, {"name", "same"}, {"reminders", json::array({{{"id", "second"}, {"title", "t"}}})}},
    });
    const auto rows =
        collect_reminder_rows(servers.get_ref<const json::array_t&>(), true, "", ReminderStatusFilter::All, "");
    // ASSERT stops the test here, because the next lines would read past the end of a shorter
    // list.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((*rows[0].reminder)["id"], "first");
    EXPECT_EQ((*rows[1].reminder)["id"], "second");
}

// Each filter value has a text of its own, so a swapped pair of labels is caught.
TEST(ReminderStatusFilterLabels, InOrder) {
    EXPECT_EQ(reminder_status_filter_label(ReminderStatusFilter::All), "Alle Termine");
    EXPECT_EQ(reminder_status_filter_label(ReminderStatusFilter::NotDone), "Offene Termine");
    EXPECT_EQ(reminder_status_filter_label(ReminderStatusFilter::DueByToday), "Bis heute fällig");
    EXPECT_EQ(reminder_status_filter_label(ReminderStatusFilter::Done), "Erledigte Termine");
}

}  // namespace
}  // namespace trelvik
