#include "model/inventory_selection.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

nlohmann::json inventory_preview_params(const InventorySelection& selection) {
    // std::set and std::map iterate in ascending byte order already.
    nlohmann::json notes = nlohmann::json::object();
    for (const auto& [server_id, note_ids] : selection.notes) {
        notes[server_id] = nlohmann::json(note_ids);
    }
    return nlohmann::json{
        {"fields", nlohmann::json(selection.fields)},
        {"notes", std::move(notes)},
        {"servers", nlohmann::json(selection.servers)},
    };
}

void accept_inventory_preview(InventorySelection& selection, const nlohmann::json& result) {
    if (json_equal(json_member_or_null(result, "selection"), inventory_preview_params(selection))) {
        selection.preview = result;
    }
}

}  // namespace trelvik
