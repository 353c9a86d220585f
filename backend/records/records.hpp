#pragma once
// Small operations on record lists of the document: find by id (ids compare as JSON
// values, as the application hands them back), new ids, dates.
#include <optional>
#include <string>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend {

// A fresh random id (UUID form, lower case).
std::string new_record_id();

// The element of an array whose "id" equals id, or nullptr.
Json* find_record(Json& list, const Json& id);
const Json* find_record(const Json& list, const Json& id);
// Removes the element; false when there is none.
bool erase_record(Json& list, const Json& id);

// A "YYYY-MM-DD" text that names a real calendar date.
bool is_calendar_date(std::string_view text);
// The date n days after a "YYYY-MM-DD" date; nullopt when the text is no date.
std::optional<std::string> add_days(std::string_view date, int days);

}  // namespace trelvik::backend
