// What the approval dialog says about one request an outside AI client made
// through the local broker and is waiting on: an inventory change (kind
// "catalog") or, for any other kind, a command.
#pragma once

#include <cstdint>
#include <string>

#include "lib/json/json.hpp"

namespace trelvik {

struct ApprovalTexts {
    std::string title;
    std::string client;     // the request's "label"
    std::string remaining;  // "Noch M:SS min"
    std::string guidance;
    std::string caption;  // over the proposed change or the command
    std::string content;  // the request's "command" text, empty when it is no text
    std::string allow;    // the button that accepts once; "Ablehnen" refuses
};

bool approval_changes_inventory(const trelvik::Json& approval);

ApprovalTexts approval_texts(const trelvik::Json& approval, std::int64_t now_unix);

}  // namespace trelvik
