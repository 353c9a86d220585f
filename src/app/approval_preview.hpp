// The proposal text the approval dialog shows. "status" lists a long proposal cut
// (and says how long it is in "commandBytes"); while such an approval is on screen
// its whole text is asked for once, and shown when it came, so that what the user
// approves is what they could read.
#pragma once

#include <string>

#include "lib/json/json.hpp"

namespace trelvik {

struct App;

std::string approval_content(App& app, const trelvik::Json& approval);

}  // namespace trelvik
