/*
 * Ranks a key by its position in a fixed array and gives an unlisted key the array's length, which
 * sorts it behind the listed ones.
 */
#include "model/credential_fields.hpp"

#include <array>

namespace trelvik {

std::uint8_t credential_field_rank(std::string_view key) {
    static constexpr std::array<std::string_view, 6> order = {"name",     "kind",   "serverId",
                                                              "username", "secret", "repositoryId"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == key) return static_cast<std::uint8_t>(i);
    }
    return static_cast<std::uint8_t>(order.size());
}

}  // namespace trelvik
