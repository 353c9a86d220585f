// The forms of a server's documentation and Git tabs: a note, the removal of an
// attachment, a repository assignment and its removal.
#pragma once

#include <string>

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// "save-note" {serverId, note}: the whole note record travels back with the
// edited title and text; a new note (null) sends only those two.
Form note_form(const trelvik::Json& note, const std::string& server_id);

// "remove-attachment" {id, confirmed}.
Form attachment_removal_form(const trelvik::Json& attachment);

// The values of a new assignment: account "git", branch "main".
trelvik::Json new_repository_values();

// "save-repository" {serverId, repository}; the key choice offers the state's keys.
Form repository_form(const trelvik::Json& values, const trelvik::Json& state, const std::string& server_id);

// "remove-repository" {serverId, id, confirmed}.
Form repository_removal_form(const trelvik::Json& server, const trelvik::Json& repository);

}  // namespace trelvik
