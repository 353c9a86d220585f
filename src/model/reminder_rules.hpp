// What the server pages read of a server's reminders and notes: which reminders
// are open, how they are ordered and how urgent they are against "today", and the
// newest note with its short preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trelvik {

enum class ReminderStatus : std::uint8_t { Done, Open, Overdue, Today, Upcoming };

// Done when "done" is the JSON true; Open without a "due" or a "today" text;
// otherwise by plain text comparison of "due" with "today".
ReminderStatus reminder_status(const nlohmann::json& reminder, std::string_view today);

// Not done first; then "due" ascending by bytes, a missing one first; then
// "title" the same way. Negative, zero or positive.
int reminder_order(const nlohmann::json& a, const nlohmann::json& b);

// The entries of a "reminders" value whose "done" is not true (none when it is
// not an array), in stored order.
std::vector<nlohmann::json> open_reminders(const nlohmann::json& reminders);

// The index of the server's note that is not archived and has the greatest
// "date" text (on equal dates the later one); none without such a note.
std::optional<std::size_t> newest_note(const nlohmann::json& server);

// The text up to 300 characters, stopping before its third line break; the
// whole text when it fits.
std::string note_preview(std::string_view text);

}  // namespace trelvik
