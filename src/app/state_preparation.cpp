/*
 * Builds the server list of a new state early and decides later whether it still fits. The result
 * of prepare_state_reply travels beside the reply until apply_workspace_state passes it to
 * prepared_list_for, which matches it by the address of the "servers" node. The reply's tree must
 * therefore be moved into place, since a copy would have another address. When nothing fits,
 * list_taking_over can reuse entries of the list before.
 */
#include "app/state_preparation.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/reply_table.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

// Where each server of `servers` was taken over from, by the texts of that very list.
std::vector<std::size_t> servers_taken_from(const trelvik::Json& servers, const RecordTexts* texts) {
    std::vector<std::size_t> taken;
    if (texts == nullptr) return taken;
    for (const auto& list : texts->lists) {
        // Address and length must both match, since the marks are used by position.
        if (list.node != &servers || list.records.size() != servers.size()) continue;
        taken.reserve(list.records.size());
        for (const auto& record : list.records) taken.push_back(record.taken_from);
        break;
    }
    return taken;
}

}  // namespace

std::any prepare_state_reply(std::string_view method, const trelvik::Json& result, const ReplyOrigin& origin) {
    const ReplyEntry* entry = find_reply(method);
    if (entry == nullptr || !entry->carries_state) return {};
    const trelvik::Json& servers = json_member_or_null(result, "servers");
    if (!servers.is_array() || (origin.texts != nullptr && origin.texts->unfilled > 0)) return {};
    return PreparedServerList{&servers, servers.size(), ServerList::from_servers(state_servers(result))};
}

std::optional<ServerList> list_taking_over(const trelvik::Json& state, const RecordTexts& texts, ServerList& before) {
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (!servers.is_array()) return std::nullopt;
    const std::vector<std::size_t> taken = servers_taken_from(servers, &texts);
    // Also true for an empty vector, so texts without a matching list end here too. With marks
    // {kNotTaken, 4, kNotTaken} one server came over and the list is built.
    if (std::all_of(taken.begin(), taken.end(), [](std::size_t from) { return from == RecordTexts::kNotTaken; }))
        return std::nullopt;
    return ServerList::from_servers(state_servers(state), taken, before);
}

std::optional<ServerList> prepared_list_for(std::any& prepared, const trelvik::Json& state) {
    // The pointer form of any_cast gives null for an empty or foreign value instead of throwing.
    auto* built = std::any_cast<PreparedServerList>(&prepared);
    if (built == nullptr) return std::nullopt;
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    if (built->servers != &servers || !servers.is_array() || built->count != servers.size()) return std::nullopt;
    // Moves the list out, so one prepared value serves a single installation.
    return std::move(built->list);
}

}  // namespace trelvik
