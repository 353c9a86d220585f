// The forms of the maintenance pages: a reminder to save and the confirmation
// that deletes one.
#pragma once

#include <string>
#include <string_view>

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// The values of a new reminder: kind "maintenance", no repeat.
trelvik::Json new_reminder_values();

// "save-reminder" {serverId, reminder}: the values with the five fields written
// in; an edited reminder keeps its id, "done" and every other member.
Form reminder_form(const trelvik::Json& values, const std::string& server_id);

// The params a row's action names its reminder by: {serverId, id}.
trelvik::Json reminder_params(const trelvik::Json& server, const trelvik::Json& reminder);

// "delete-reminder" {serverId, id, confirmed}.
Form reminder_delete_form(trelvik::Json params, std::string_view title);

}  // namespace trelvik
