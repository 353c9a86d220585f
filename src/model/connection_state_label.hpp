// The words for a shared store's connection state.
#pragma once

#include <string_view>

namespace trelvik {

// "" and "local": on this device; "online", "offline", "revoked", "conflict"; any
// other text: ask the user to check the connection.
std::string_view connection_state_label(std::string_view connection);

}  // namespace trelvik
