#include "model/server_templates.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

std::optional<nlohmann::json> template_server_values(const nlohmann::json& server_template) {
    if (!server_template.is_object()) return std::nullopt;
    nlohmann::json values = server_template;
    values.erase("id");
    values["host"] = "";
    values["name"] = "";
    return values;
}

nlohmann::json template_delete_params(const nlohmann::json& server_template) {
    return {{"id", json_member_or_null(server_template, "id")}};
}

}  // namespace trelvik
