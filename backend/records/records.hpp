#pragma once
// Small operations on record lists of the document: find by id (ids compare as JSON
// values, as the application hands them back) and new ids.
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

// A new server: its checked fields, the members other methods own in their starting
// state, and a first history entry.
Json new_server_record(Json fields, const Json& id, std::string_view today, std::string_view history_text);

}  // namespace trelvik::backend
