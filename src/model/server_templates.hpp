// Server templates (the state's "templates"): the basic settings of a server that
// start a new server form.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace trelvik {

// The values of the new server form a template starts: the template without its
// "id", with empty "name" and "host". None for an element that is not an object.
std::optional<nlohmann::json> template_server_values(const nlohmann::json& server_template);

// {id: the template's "id" as stored, null when absent}.
nlohmann::json template_delete_params(const nlohmann::json& server_template);

}  // namespace trelvik
