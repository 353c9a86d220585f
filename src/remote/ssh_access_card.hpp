// What an SSH login to a server needs, as the connections tab and the overview
// show it: the assigned key, the confirmed host key and, with details, the
// fingerprints and the actions to check, test and assign.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;

void ssh_access_card(PageContext app, const trelvik::Json& server, bool details);

}  // namespace trelvik
