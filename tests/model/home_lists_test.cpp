/*
 * Checks the lists of the home page and the texts beside them. home_page_lists returns positions
 * in the server array, not copies, so the two helpers turn them back into names and titles for
 * comparison. Where names or titles are equal and cannot show the order, the positions themselves
 * are compared.
 */
#include "model/home_lists.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// The positions are valid only for the same server array the lists were made from.
std::vector<std::string> quick_names(const std::vector<json>& servers, const HomeLists& lists) {
    std::vector<std::string> out;
    for (const auto i : lists.quick) out.push_back(servers[i].value("name", ""));
    return out;
}

// Each entry is a pair of the server's position and the reminder's position within that server.
std::vector<std::string> upcoming_titles(const std::vector<json>& servers, const HomeLists& lists) {
    std::vector<std::string> out;
    for (const auto& [s, r] : lists.upcoming) out.push_back(servers[s]["reminders"][r].value("title", ""));
    return out;
}

// Only a JSON true marks a favourite or an archived server; the text "true" and the number 1 do
// not.
TEST(HomeLists, QuickAccessTable) {
    struct Case {
        const char* what;
        std::vector<json> servers;
        std::vector<std::string> quick;
        std::uint64_t active;
    };
    // In the first case both favourites lead, then "bravo", "charlie" and "delta" fill the three
    // other places and "echo" is cut. The active count is still 6, as it covers every server that
    // is not archived. Natural order compares digits as numbers, so "srv2" comes before "srv10".
    const Case cases[] = {
        {"favourites first by name, then the first three others, sixth cut",
         {{{"name", "delta"}},
          {{"name", "alpha"}, {"favorite", true}},
          {{"name", "echo"}},
          {{"name", "charlie"}},
          {{"name", "zulu"}, {"favorite", true}},
          {{"name", "bravo"}}},
         {"alpha", "zulu", "bravo", "charlie", "delta"},
         6},
        {"natural order of names", {{{"name", "srv10"}}, {{"name", "srv2"}}}, {"srv2", "srv10"}, 2},
        {"archived servers are not listed nor counted",
         {{{"name", "a"}, {"archived", true}}, {{"name", "b"}, {"archived", "true"}}},
         {"b"},
         1},
        {"a favourite given as text or number is no favourite",
         {{{"name", "b"}, {"favorite", "true"}}, {{"name", "c"}, {"favorite", 1}}, {{"name", "a"}}},
         {"a", "b", "c"},
         3},
        {"equal names fall back to the host by bytes",
         {{{"name", "x"}, {"host", "b.example"}}, {{"name", "X"}, {"host", "B.example"}}, {{"name", "x"}}},
         {"x", "X", "x"},
         3},
        {"all archived: nothing", {{{"name", "a"}, {"archived", true}}}, {}, 0},
    };
    for (const Case& c : cases) {
        const HomeLists lists = home_page_lists(c.servers);
        EXPECT_EQ(quick_names(c.servers, lists), c.quick) << c.what;
        EXPECT_EQ(lists.active_count, c.active) << c.what;
    }
    // The host tie-break: empty host first, then "B." before "b." by bytes.
    const std::vector<json> tie = cases[4].servers;
    const HomeLists lists = home_page_lists(tie);
    EXPECT_EQ(lists.quick, (std::vector<std::uint64_t>{2, 1, 0}));
}

// Reminders of all active servers are merged into one list, ordered by due date and cut at three.
TEST(HomeLists, RemindersDueTable) {
    struct Case {
        const char* what;
        std::vector<json> servers;
        std::vector<std::string> titles;
    };
    // In the third case "Aaa" has no due date and "z3" an empty one. Both count as undated and
    // follow "z1" and "z2"; among themselves the title decides, so "Aaa" takes the last place and
    // "z3" is cut. In the fourth, a "reminders" value that is not a list adds nothing.
    const Case cases[] = {
        {"open reminders by due date; done ones and archived servers' left out",
         {{{"name", "a"},
           {"reminders",
            {{{"title", "late"}, {"due", "2026-03-01"}},
             {{"title", "done"}, {"due", "2020-01-01"}, {"done", true}},
             {{"title", "early"}, {"due", "2026-01-01"}}}}},
          {{"name", "b"}, {"archived", true}, {"reminders", {{{"title", "hidden"}, {"due", "2000-01-01"}}}}}},
         {"early", "late"}},
        {"done given as false, missing or text counts as open",
         {{{"name", "a"},
           {"reminders",
            {{{"title", "t1"}, {"due", "2026-01-01"}, {"done", false}},
             {{"title", "t2"}, {"due", "2026-01-02"}},
             {{"title", "t3"}, {"due", "2026-01-03"}, {"done", "true"}}}}}},
         {"t1", "t2", "t3"}},
        {"without due after every dated one, whatever the title; cut at three",
         {{{"name", "a"},
           {"reminders",
            {{{"title", "Aaa"}},
             {{"title", "z1"}, {"due", "2026-05-01"}},
             {{"title", "z2"}, {"due", "2026-05-02"}},
             {{"title", "z3"}, {"due", ""}}}}}},
         {"z1", "z2", "Aaa"}},
        {"same due and title: server name by bytes, upper case first",
         {{{"name", "web"}, {"reminders", {{{"title", "t"}, {"due", "2026-01-01"}}}}},
          {{"name", "Web"}, {"reminders", {{{"title", "t"}, {"due", "2026-01-01"}}}}},
          {{"name", "a"}, {"reminders", "none"}}},
         {"t", "t"}},
    };
    for (const Case& c : cases) {
        const HomeLists lists = home_page_lists(c.servers);
        EXPECT_EQ(upcoming_titles(c.servers, lists), c.titles) << c.what;
    }
    // Both titles in this case are "t", so only the server positions can show which came first.
    const HomeLists lists = home_page_lists(cases[3].servers);
    ASSERT_EQ(lists.upcoming.size(), 2u);
    EXPECT_EQ(lists.upcoming[0].first, 1u);  // "Web" before "web"
}

TEST(HomeLists, Texts) {
    EXPECT_EQ(active_servers_line(0), "");
    EXPECT_EQ(active_servers_line(1), "1 aktiver Server");
    EXPECT_EQ(active_servers_line(6), "6 aktive Server");

    // The current day is passed in as text, which keeps the results independent of the clock.
    const std::string today = "2026-12-17";
    EXPECT_EQ(reminder_date_text({{"due", "2026-12-01"}}, today), "Überfällig seit 01.12.2026");
    EXPECT_EQ(reminder_date_text({{"due", "2026-12-17"}}, today), "Heute, 17.12.2026");
    EXPECT_EQ(reminder_date_text({{"due", "2027-01-05"}}, today), "05.01.2027");
    // Without a current day the date can be neither overdue nor today, so it stands alone.
    EXPECT_EQ(reminder_date_text({{"due", "2026-12-01"}}, ""), "01.12.2026");
    EXPECT_EQ(reminder_date_text(json::object(), today), "Ohne Datum");
    EXPECT_EQ(reminder_date_text({{"due", ""}}, today), "Ohne Datum");
}

}  // namespace
}  // namespace trelvik
