/*
 * Derives a new server form's starting values and the delete parameters from a template.
 */
#include "model/server_templates.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

std::optional<trelvik::Json> template_server_values(const trelvik::Json& server_template) {
    if (!server_template.is_object()) return std::nullopt;
    // Works on a copy, so the stored template keeps its members.
    trelvik::Json values = server_template;
    values.erase("id");
    values["host"] = "";
    values["name"] = "";
    return values;
}

trelvik::Json template_delete_params(const trelvik::Json& server_template) {
    return {{"id", json_member_or_null(server_template, "id")}};
}

}  // namespace trelvik
