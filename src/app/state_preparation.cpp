#include "app/state_preparation.hpp"

#include <utility>

#include "model/json_helpers.hpp"

namespace trelvik {

bool is_state_returning_team_method(std::string_view method) {
    return method == "team-select" || method == "team-invite" || method == "team-remove" || method == "team-retry" ||
           method == "team-refresh" || method == "team-resolve" || method == "team-discard" ||
           method == "team-revoke-member" || method == "team-cancel-invitation";
}

bool is_state_returning_method(std::string_view method) {
    return method == "snapshot" || method == "unlock" || is_state_returning_team_method(method);
}

std::any prepare_state_reply(std::string_view method, const nlohmann::json& result) {
    if (!is_state_returning_method(method)) return {};
    const nlohmann::json& servers = json_member_or_null(result, "servers");
    if (!servers.is_array()) return {};
    return PreparedServerList{&servers, servers.size(), ServerList::from_servers(state_servers(result))};
}

std::optional<ServerList> prepared_list_for(std::any& prepared, const nlohmann::json& state) {
    auto* built = std::any_cast<PreparedServerList>(&prepared);
    if (built == nullptr) return std::nullopt;
    const nlohmann::json& servers = json_member_or_null(state, "servers");
    if (built->servers != &servers || !servers.is_array() || built->count != servers.size()) return std::nullopt;
    return std::move(built->list);
}

}  // namespace trelvik
