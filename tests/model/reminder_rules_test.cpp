/*
 * Covers the rules by which reminders get a status and an order, and by which a server's newest
 * note is picked and shortened. The inputs are small JSON values, some with missing or wrongly
 * typed members, since the functions must take these without failing.
 */
#include "model/notes.hpp"
#include "model/reminders.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(ReminderRules, StatusAgainstToday) {
    const struct {
        json reminder;
        std::string today;
        ReminderStatus status;
    } cases[] = {
        {{{"due", "2026-01-01"}, {"done", true}}, "2026-06-01", ReminderStatus::Done},
        {{{"due", "2026-01-01"}, {"done", "true"}}, "2026-06-01", ReminderStatus::Overdue},
        {{{"due", "2026-06-01"}}, "2026-06-01", ReminderStatus::Today},
        {{{"due", "2026-06-02"}}, "2026-06-01", ReminderStatus::Upcoming},
        {json::object(), "2026-06-01", ReminderStatus::Open},
        {{{"due", "2026-06-02"}}, "", ReminderStatus::Open},
    };
    for (const auto& c : cases) EXPECT_EQ(reminder_status(c.reminder, c.today), c.status) << c.reminder.dump();
}

TEST(ReminderRules, OrderAndOpenReminders) {
    // Being done outweighs the date: the open reminder of 2026 comes before the done one of 2020.
    EXPECT_TRUE(reminder_order({{"due", "2026-01-01"}, {"done", false}}, {{"due", "2020-01-01"}, {"done", true}}) < 0);
    EXPECT_TRUE(reminder_order({{"title", "b"}}, {{"due", "2020-01-01"}, {"title", "a"}}) < 0);  // missing due first
    EXPECT_TRUE(reminder_order({{"due", "2026-01-01"}, {"title", "B"}}, {{"due", "2026-01-01"}, {"title", "a"}}) < 0);
    EXPECT_TRUE(reminder_order({{"due", "x"}}, {{"due", "x"}}) == 0);

    // Only the JSON value true counts as done, so the reminder with 1 stays in the list and c
    // lands at index 1.
    const json reminders = {{{"title", "a"}}, {{"title", "b"}, {"done", true}}, {{"title", "c"}, {"done", 1}}};
    const auto open = open_reminders(reminders);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ((*open[1])["title"], "c");
    EXPECT_TRUE(open_reminders("x").empty());
}

TEST(ReminderRules, NewestNoteAndPreview) {
    const json server = {{"notes",
                          {{{"title", "old"}, {"date", "2026-01-01"}},
                           {{"title", "newest archived"}, {"date", "2026-09-09"}, {"archived", true}},
                           {{"title", "new"}, {"date", "2026-05-05"}},
                           {{"title", "same day later"}, {"date", "2026-05-05"}}}}};
    // Archived notes are passed over even with the latest date, and of two notes with the same
    // date the later in the list wins, hence index 3 and not 2. Comparing addresses shows that the
    // result points into server itself.
    EXPECT_EQ(newest_note(server), &server["notes"][3]);
    EXPECT_EQ(newest_note({{"notes", {{{"archived", true}}}}}), nullptr);
    EXPECT_EQ(newest_note(json::object()), nullptr);

    EXPECT_EQ(note_preview("short"), "short");
    EXPECT_EQ(note_preview("a\nb\nc\nd"), "a\nb\nc");
    EXPECT_EQ(note_preview(std::string(400, 'x')), std::string(300, 'x'));
    // Characters, not bytes: 300 umlauts are 600 bytes.
    std::string umlauts;
    // One character over the limit, so that a cut has to happen: 602 bytes go in and 600 remain.
    for (int i = 0; i < 301; ++i) umlauts += "ä";
    EXPECT_EQ(note_preview(umlauts), umlauts.substr(0, 600));
}

}  // namespace
}  // namespace trelvik
