// The support-inventory choice a form may hold: which servers, additional server
// fields and notes are shared with a support team, and the preview the backend
// returned for exactly that choice.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "lib/json/json.hpp"

namespace trelvik {

struct InventorySelection {
    std::optional<trelvik::Json> preview;                // the accepted "team-preview-inventory" result
    std::set<std::string> servers;                       // server ids
    std::set<std::string> fields;                        // additional server field keys
    std::map<std::string, std::set<std::string>> notes;  // server id -> note ids
    bool preview_requested = false;
};

// {"fields": [...], "notes": {server id: [...]}, "servers": [...]}, every list in
// ascending byte order. Never fails.
trelvik::Json inventory_preview_params(const InventorySelection& selection);

// Keeps `result` as the preview only when its "selection" member equals the current
// selection's params; a reply for an earlier selection is dropped.
void accept_inventory_preview(InventorySelection& selection, const trelvik::Json& result);

}  // namespace trelvik
