#include "app/state_preparation.hpp"

#include <utility>

#include "app/reply_table.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

std::any prepare_state_reply(std::string_view method, const nlohmann::json& result) {
    const ReplyEntry* entry = find_reply(method);
    if (entry == nullptr || !entry->carries_state) return {};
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
