// The order of the credential form's fields.
#pragma once

#include <cstdint>
#include <string_view>

namespace trelvik {

// "name" 0, "kind" 1, "serverId" 2, "username" 3, "secret" 4, "repositoryId" 5,
// anything else 6. Sort fields by this rank with a stable sort.
std::uint8_t credential_field_rank(std::string_view key);

}  // namespace trelvik
