#pragma once
// Dates as the records carry them: "YYYY-MM-DD" texts.
#include <optional>
#include <string>
#include <string_view>

namespace trelvik::backend {

// A "YYYY-MM-DD" text that names a real calendar date.
bool is_calendar_date(std::string_view text);
// The date n days after a "YYYY-MM-DD" date; nullopt when the text is no date or the
// result has no four-digit year (before 0000-01-01 or after 9999-12-31).
std::optional<std::string> add_days(std::string_view date, int days);

}  // namespace trelvik::backend
