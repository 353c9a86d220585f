// The forms of a server's documentation and Git tabs: a note, the removal of an
// attachment, a repository assignment and its removal.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/forms.hpp"

namespace trelvik {

// "save-note" {serverId, note}: the whole note record travels back with the
// edited title and text; a new note (null) sends only those two.
Form note_form(const nlohmann::json& note, const std::string& server_id);

// "remove-attachment" {id, confirmed}.
Form attachment_removal_form(const nlohmann::json& attachment);

// The values of a new assignment: account "git", branch "main".
nlohmann::json new_repository_values();

// "save-repository" {serverId, repository}; the key choice offers the state's keys.
Form repository_form(const nlohmann::json& values, const nlohmann::json& state, const std::string& server_id);

// "remove-repository" {serverId, id, confirmed}.
Form repository_removal_form(const nlohmann::json& server, const nlohmann::json& repository);

}  // namespace trelvik
