// The Git repositories assigned to a server ("repositories" of its record): which
// of them the Git tab lists, in which order, and the store key each one uses.
#pragma once

#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

// The repositories whose name, remote, path, branch, account or notes hold every
// word of the query, in natural order of their names (stored order among equals).
std::vector<const trelvik::Json*> filtered_repositories(const trelvik::Json& repositories, std::string_view query);

// The first of the state's "keys" whose "id" equals the repository's "keyId" as a
// JSON value; null when the repository names no key or no key has that id.
const trelvik::Json* repository_key(const trelvik::Json& state, const trelvik::Json& repository);

}  // namespace trelvik
