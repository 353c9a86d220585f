// Server templates (the state's "templates"): the basic settings of a server that
// start a new server form.
#pragma once

#include <optional>

#include "lib/json/json.hpp"

namespace trelvik {

// The values of the new server form a template starts: the template without its
// "id", with empty "name" and "host". None for an element that is not an object.
std::optional<trelvik::Json> template_server_values(const trelvik::Json& server_template);

// {id: the template's "id" as stored, null when absent}.
trelvik::Json template_delete_params(const trelvik::Json& server_template);

}  // namespace trelvik
