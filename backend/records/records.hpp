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

}  // namespace trelvik::backend
