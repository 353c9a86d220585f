// The one text a server record is searched by: every field a user might type
// in the directory's search, folded once when the list is built so that each
// keystroke only runs substring tests.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace trelvik {

// Folded with normalize_search_text. A record that is not an object gives the
// empty text; archived notes and repositories contribute nothing.
std::string server_search_text(const nlohmann::json& server);

}  // namespace trelvik
