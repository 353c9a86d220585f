// Reminders: maintenance appointments kept in each server record's "reminders".
// Their status against the backend's date of today, the one order in which they
// are listed, the label of their kind, and the rows of the maintenance pages.
// Everything here reads the records of the current state and copies none.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

// In listing order: a status never decreases along reminder_order.
enum class ReminderStatus : std::uint8_t { Open, Overdue, Today, Upcoming, Done };

// The status filter of the page of all reminders.
enum class ReminderStatusFilter : std::uint8_t { All, NotDone, DueByToday, Done };
inline constexpr int kReminderStatusFilterCount = 4;

// "Offen", "Überfällig", "Heute", "Demnächst", "Erledigt".
std::string_view reminder_status_label(ReminderStatus status);
// "Alle Termine", "Offene Termine", "Bis heute fällig", "Erledigte Termine".
std::string_view reminder_status_filter_label(ReminderStatusFilter filter);
bool status_filter_admits(ReminderStatusFilter filter, ReminderStatus status);

// Done when "done" is true; otherwise the "due" text against `today` as bytes.
// Without either date the reminder is Open.
ReminderStatus reminder_status(const trelvik::Json& reminder, std::string_view today);

// Not done before done, then "due", then "title": a missing or non-text member
// first, texts in byte order.
std::strong_ordering reminder_order(const trelvik::Json& a, const trelvik::Json& b);

// "Schlüsselrotation", "Zugänge prüfen", or "Wartung" for any other kind.
std::string_view reminder_kind_label(const trelvik::Json& reminder);

// "Täglich" for 1, "Alle N Tage" for N >= 2, else empty.
std::string reminder_repeat_text(const trelvik::Json& reminder);

// The elements of a "reminders" member that are not done, in stored order.
std::vector<const trelvik::Json*> open_reminders(const trelvik::Json& reminders);

struct ReminderRow {
    const trelvik::Json* server = nullptr;
    const trelvik::Json* reminder = nullptr;
    ReminderStatus status = ReminderStatus::Open;
};

// The rows of a maintenance page: every reminder of `servers` that the filter
// and the query admit, ordered by reminder_order, then by server name.
std::vector<ReminderRow> collect_reminder_rows(std::span<const trelvik::Json> servers, bool skip_archived,
                                               std::string_view query, ReminderStatusFilter filter,
                                               std::string_view today);

}  // namespace trelvik
