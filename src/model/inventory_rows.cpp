/*
 * Updates an InventorySelection as rows are ticked and words the texts of those rows. Servers and
 * notes both go through set_membership, whose result tells the caller whether anything changed.
 * Unticking notes can leave an empty set behind, so drop_empty_note_choice belongs after the note
 * changes and before the selection becomes params.
 */
#include "model/inventory_rows.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

// Built once on the first call and kept until the program ends, so the returned reference stays
// valid.
const std::array<InventoryField, 8>& inventory_fields() {
    static const std::array<InventoryField, 8> fields{{
        {"project", "Sammlung"},
        {"environment", "Umgebung"},
        {"os", "Betriebssystem"},
        {"role", "Rolle"},
        {"purpose", "Zweck"},
        {"owner", "Verantwortlich"},
        {"network", "Netzwerk"},
        {"services", "Dienste"},
    }};
    return fields;
}

bool set_membership(std::set<std::string>& set, const std::string& key, bool member) {
    if (member) return set.insert(key).second;
    return set.erase(key) > 0;
}

bool choose_inventory_server(InventorySelection& selection, const std::string& server_id, bool chosen) {
    if (!set_membership(selection.servers, server_id, chosen)) return false;
    // Reached only if the server really was ticked before; notes kept for a server that stays
    // ticked are untouched.
    if (!chosen) selection.notes.erase(server_id);
    return true;
}

bool choose_inventory_note(InventorySelection& selection, const std::string& server_id, const std::string& note_id,
                           bool chosen) {
    // The index operator creates the server's entry even when a note is being unticked.
    return set_membership(selection.notes[server_id], note_id, chosen);
}

void drop_empty_note_choice(InventorySelection& selection, const std::string& server_id) {
    const auto it = selection.notes.find(server_id);
    // A leftover empty entry would appear in the params as an empty list under the server id.
    if (it != selection.notes.end() && it->second.empty()) selection.notes.erase(it);
}

std::string inventory_server_label(const trelvik::Json& server) {
    return json_string(server, "name") + " · " + json_string(server, "host");
}

std::string inventory_note_label(const trelvik::Json& note) {
    return json_string(note, "title") + (json_flag(note, "archived") ? " (Archiv)" : "");
}

std::string inventory_preview_address(const trelvik::Json& server) {
    return json_string(server, "host") + " · " + json_string(server, "protocol") + " · Port " +
           json_member_or_null(server, "port").dump();
}

std::string inventory_field_value(const trelvik::Json& server, std::string_view key) {
    const trelvik::Json& value = json_member_or_null(server, key);
    if (value.is_string()) return value.get<std::string>();
    std::string joined;
    // A flag is needed because an empty text still counts as an item: ["", "a"] gives ", a", while
    // ["a", 3, "b"] skips the number and gives "a, b".
    bool first = true;
    if (value.is_array()) {
        for (const trelvik::Json& item : value) {
            if (!item.is_string()) continue;
            if (!first) joined += ", ";
            first = false;
            joined += item.get_ref<const std::string&>();
        }
    }
    return joined;
}

}  // namespace trelvik
