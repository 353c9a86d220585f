/*
 * Ties a preview to the exact selection it was made for: one function writes the selection as
 * params, the other compares a reply with those params, built afresh on arrival.
 */
#include "model/inventory_selection.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

trelvik::Json inventory_preview_params(const InventorySelection& selection) {
    // std::set and std::map iterate in ascending byte order already.
    trelvik::Json notes = trelvik::Json::object();
    for (const auto& [server_id, note_ids] : selection.notes) {
        notes[server_id] = trelvik::Json(note_ids);
    }
    return trelvik::Json{
        {"fields", trelvik::Json(selection.fields)},
        {"notes", std::move(notes)},
        {"servers", trelvik::Json(selection.servers)},
    };
}

void accept_inventory_preview(InventorySelection& selection, const trelvik::Json& result) {
    // A mismatch leaves the stored preview as it was; it is not cleared here.
    if (json_equal(json_member_or_null(result, "selection"), inventory_preview_params(selection))) {
        selection.preview = result;
    }
}

}  // namespace trelvik
