// The Git repositories assigned to a server ("repositories" of its record): which
// of them the Git tab lists, in which order, and the store key each one uses.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trelvik {

// The repositories whose name, remote, path, branch, account or notes hold every
// word of the query, in natural order of their names (stored order among equals).
std::vector<const nlohmann::json*> filtered_repositories(const nlohmann::json& repositories, std::string_view query);

// The first of the state's "keys" whose "id" equals the repository's "keyId" as a
// JSON value; null when the repository names no key or no key has that id.
const nlohmann::json* repository_key(const nlohmann::json& state, const nlohmann::json& repository);

}  // namespace trelvik
