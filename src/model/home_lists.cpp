/*
 * Picks the start page's servers and reminders and words their texts. home_page_lists collects
 * candidates as indices in one pass, sorts them with the two order functions and then shortens
 * both lists. The order functions read the servers again through these indices, so a list is valid
 * only with the span it was made from.
 */
#include "model/home_lists.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"
#include "model/natural_order.hpp"
#include "model/reminders.hpp"

namespace trelvik {

namespace {

// The pair must name an existing entry of a "reminders" array; home_page_lists checks for the
// array before it stores a pair.
const trelvik::Json& reminder_at(std::span<const trelvik::Json> servers, std::pair<std::uint64_t, std::uint64_t> at) {
    return json_member_or_null(servers[at.first], "reminders")[at.second];
}

bool has_due(const trelvik::Json& reminder) { return !json_str_or_empty(reminder, "due").empty(); }

}  // namespace

// Two servers equal in all three criteria give false both ways, as the sort's strict ordering
// demands.
bool home_favorites_order(std::span<const trelvik::Json> servers, std::uint64_t a, std::uint64_t b) {
    const trelvik::Json& x = servers[a];
    const trelvik::Json& y = servers[b];
    const bool fx = json_flag(x, "favorite"), fy = json_flag(y, "favorite");
    if (fx != fy) return fx;
    if (const auto c = natural_cmp(json_str_or_empty(x, "name"), json_str_or_empty(y, "name")); c != 0) return c < 0;
    return json_str_or_empty(x, "host") < json_str_or_empty(y, "host");
}

bool home_reminders_order(std::span<const trelvik::Json> servers, std::pair<std::uint64_t, std::uint64_t> a,
                          std::pair<std::uint64_t, std::uint64_t> b) {
    const trelvik::Json& x = reminder_at(servers, a);
    const trelvik::Json& y = reminder_at(servers, b);
    const bool dx = has_due(x), dy = has_due(y);
    if (dx != dy) return dx;
    if (const auto c = reminder_order(x, y); c != 0) return c < 0;
    return json_str_or_empty(servers[a.first], "name") < json_str_or_empty(servers[b.first], "name");
}

HomeLists home_page_lists(std::span<const trelvik::Json> servers) {
    HomeLists lists;
    for (std::uint64_t i = 0; i < servers.size(); ++i) {
        // An archived server drops out together with its reminders, so it affects neither list nor
        // the count.
        if (json_flag(servers[i], "archived")) continue;
        lists.quick.push_back(i);
        const trelvik::Json& reminders = json_member_or_null(servers[i], "reminders");
        if (!reminders.is_array()) continue;
        for (std::uint64_t j = 0; j < reminders.size(); ++j)
            if (!json_flag(reminders[j], "done")) lists.upcoming.emplace_back(i, j);
    }
    // Taken before the cut below: 8 active servers give a count of 8 but only 5 quick entries.
    lists.active_count = lists.quick.size();
    // The stable sort leaves servers that tie completely in the order of the span.
    std::stable_sort(lists.quick.begin(), lists.quick.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return home_favorites_order(servers, a, b); });
    std::stable_sort(lists.upcoming.begin(), lists.upcoming.end(),
                     [&](const auto& a, const auto& b) { return home_reminders_order(servers, a, b); });
    // The size test matters because resize would pad a shorter list with zeros, and index 0 is a
    // real server.
    if (lists.quick.size() > 5) lists.quick.resize(5);
    if (lists.upcoming.size() > 3) lists.upcoming.resize(3);
    return lists;
}

std::string active_servers_line(std::uint64_t count) {
    if (count == 0) return {};
    if (count == 1) return "1 aktiver Server";
    return std::to_string(count) + " aktive Server";
}

std::string reminder_date_text(const trelvik::Json& reminder, std::string_view today) {
    const std::string shown = display_date(json_str_or_empty(reminder, "due"));
    // Catches a missing due date as well as one display_date returns no text for, before the
    // status is asked.
    if (shown.empty()) return "Ohne Datum";
    switch (reminder_status(reminder, today)) {
        case ReminderStatus::Overdue: return "Überfällig seit " + shown;
        case ReminderStatus::Today: return "Heute, " + shown;
        default: return shown;
    }
}

}  // namespace trelvik
