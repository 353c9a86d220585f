// The rules behind the support-inventory panel's rows: what a server row and a
// note checkbox say, what unticking a server forgets, and how the preview of
// the shared data reads. Drawing is the panel's.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "lib/json/json.hpp"

#include "model/inventory_selection.hpp"

namespace trelvik {

struct InventoryField {
    std::string_view key;
    std::string_view label;
};
// The additional server fields, in the order the panel lists them.
const std::array<InventoryField, 8>& inventory_fields();

// Puts `key` into the set (`member`) or takes it out; true when that changed it.
bool set_membership(std::set<std::string>& set, const std::string& key, bool member);

// Ticks or unticks a server; unticking also forgets its chosen notes. True when
// the selection changed.
bool choose_inventory_server(InventorySelection& selection, const std::string& server_id, bool chosen);

// Ticks or unticks one note of a server; true when the selection changed.
bool choose_inventory_note(InventorySelection& selection, const std::string& server_id, const std::string& note_id,
                           bool chosen);

// After a server's note list was drawn: a server without any chosen note keeps
// no entry.
void drop_empty_note_choice(InventorySelection& selection, const std::string& server_id);

// "{} · {}" of name and host.
std::string inventory_server_label(const trelvik::Json& server);
// The note's title, with " (Archiv)" for an archived note.
std::string inventory_note_label(const trelvik::Json& note);

// The preview's line of a server: "{} · {} · Port {}", the port as JSON text.
std::string inventory_preview_address(const trelvik::Json& server);
// An additional field of a previewed server: an array's texts joined with ", ",
// a text as it is, anything else empty.
std::string inventory_field_value(const trelvik::Json& server, std::string_view key);

}  // namespace trelvik
