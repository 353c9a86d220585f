#pragma once
// The recovery inventory: an unencrypted JSON list of what is needed to reach the
// servers again (addresses, user names, fingerprints, public keys), without any
// password, secret or private key. Pure; built from a list of the members each
// record may give, so that a member added to a record later stays out of it.
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend::backup {

Json recovery_inventory(const Json& doc, std::string_view exported);

}  // namespace trelvik::backend::backup
