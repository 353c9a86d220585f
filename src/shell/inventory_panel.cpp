// The support-inventory choice inside the form that shares an inventory: one
// checkbox per server with its notes, the additional server fields, the preview
// request and the preview of exactly what will be shared.
#include <string>

#include <imgui.h>

#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "look/theme.hpp"
#include "look/widgets.hpp"
#include "model/inventory_rows.hpp"
#include "model/json_helpers.hpp"
#include "platform/access_tree.hpp"
#include "shell/form_panels_placeholder.hpp"

namespace trelvik {

namespace {

void strong(std::string_view text) {
    ImGui::PushFont(text_style_font(TextStyle::Button));
    text_label(text);
    ImGui::PopFont();
}

// A checkbox ticked while `key` is in the set; the caller applies the new state.
// Returns the new state when it was toggled in this frame.
std::optional<bool> membership_checkbox(const std::set<std::string>& set, const std::string& key,
                                        const std::string& label, const std::string& access_id) {
    // The checkbox writes into this copy, never into the set, so a toggle has no effect until the
    // caller applies it.
    bool ticked = set.contains(key);
    const bool toggled = themed_checkbox(label.c_str(), &ticked);
    // item_rect refers to the item drawn last, so this must follow the checkbox directly. The
    // state recorded is the one after a click.
    access_node(access_id, "checkbox", label, {}, item_enabled(), ticked, item_rect());
    // Callers must tell an empty result from a contained false: the first means untouched, the
    // second means just unticked.
    if (!toggled) return std::nullopt;
    return ticked;
}

// Draws one checkbox per note of a server and applies toggles to the selection; returns whether
// one of them changed it.
bool note_list(InventorySelection& selection, const std::string& server_id, const trelvik::Json& notes) {
    bool changed = false;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const trelvik::Json& note = notes[i];
        const std::string note_id = json_string(note, "id");
        // The index is pushed on top of the id so that notes with equal or empty ids still get
        // toolkit IDs of their own. The choice itself goes by id alone, so such notes are ticked
        // together.
        ImGui::PushID(note_id.c_str());
        ImGui::PushID(static_cast<int>(i));
        // Stands in for a server without an entry, so that looking does not create one. It must
        // live as long as the reference below, which may be bound to it.
        const std::set<std::string> none;
        // Looked up afresh for each note, because choose_inventory_note may alter the map in the
        // pass before.
        const auto it = selection.notes.find(server_id);
        const std::set<std::string>& chosen = it == selection.notes.end() ? none : it->second;
        // The choosing call stands left of the ||, so a toggle is applied even when an earlier
        // note has already set the flag.
        if (const auto ticked = membership_checkbox(chosen, note_id, inventory_note_label(note),
                                                    "inventory-note/" + server_id + "/" + note_id))
            changed = choose_inventory_note(selection, server_id, note_id, *ticked) || changed;
        ImGui::PopID();
        ImGui::PopID();
    }
    // Left until after the loop, since inside it a reference to this server's set is in use.
    drop_empty_note_choice(selection, server_id);
    return changed;
}

bool server_rows(InventorySelection& selection, const trelvik::Json& state) {
    bool changed = false;
    // Read in place: the panel is drawn every frame and the store may hold thousands of servers.
    const trelvik::Json& servers = json_member_or_null(state, "servers");
    // Without a server array there are no rows and nothing can have changed.
    if (!servers.is_array()) return false;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const trelvik::Json& server = servers[i];
        const std::string id = json_string(server, "id");
        ImGui::PushID(id.c_str());
        // As with the notes, the index separates rows whose ids are equal or empty.
        ImGui::PushID(static_cast<int>(i));
        if (const auto ticked =
                membership_checkbox(selection.servers, id, inventory_server_label(server), "inventory-server/" + id))
            changed = choose_inventory_server(selection, id, *ticked) || changed;
        const trelvik::Json& notes = json_member_or_null(server, "notes");
        // Tested after the checkbox has been applied, so the notes follow the selection within the
        // same frame.
        if (selection.servers.contains(id) && notes.is_array() && !notes.empty()) {
            ImGui::Indent(24);
            const bool open = ImGui::TreeNode("Notizen auswählen");
            // Recorded before the notes are drawn, because afterwards the last item would no
            // longer be the tree node.
            access_node("inventory-notes/" + id, "button", "Notizen auswählen", {}, true, open, item_rect());
            if (open) {
                changed = note_list(selection, id, notes) || changed;
                // TreeNode opens a level only when it returns true, so the pop belongs inside this
                // branch; the indent is undone either way.
                ImGui::TreePop();
            }
            ImGui::Unindent(24);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    return changed;
}

// Lays the field checkboxes side by side and starts a new line where the next one would not fit.
bool field_checkboxes(InventorySelection& selection) {
    bool changed = false;
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    bool first = true;
    for (const InventoryField& field : inventory_fields()) {
        const std::string key(field.key), label(field.label);
        // The width is worked out before drawing: a square box as high as a frame, the inner
        // spacing and the label.
        const float width =
            ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label.c_str()).x;
        // The last item is still the previous checkbox. With it ending at 380, a spacing of 8 and
        // the right edge at 500, a width of 112 fits and 113 wraps. The first field is exempt, or
        // it could land beside the heading.
        if (!first && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
        first = false;
        if (const auto ticked = membership_checkbox(selection.fields, key, label, "inventory-field/" + key))
            changed = set_membership(selection.fields, key, *ticked) || changed;
    }
    return changed;
}

// The servers and notes come from the preview, but the fields shown are those ticked in the
// selection. The two agree because inventory_preview_panel drops the preview on each change.
void preview_section(const InventorySelection& selection, const trelvik::Json& preview) {
    strong("Diese Daten werden freigegeben");
    for (const trelvik::Json& server : json_array(preview, "servers")) {
        ImGui::Separator();
        strong(json_string(server, "name"));
        text_label(inventory_preview_address(server));
        for (const InventoryField& field : inventory_fields()) {
            const std::string key(field.key);
            if (!selection.fields.contains(key)) continue;
            text_label(std::string(field.label) + ": " + inventory_field_value(server, key));
        }
        for (const trelvik::Json& note : json_array(server, "notes")) {
            strong(json_string(note, "title"));
            const bool is_archived = json_flag(note, "archived");
            text_label(json_string(note, "date") + (is_archived ? " · Archiv" : ""));
            text_label(json_string(note, "text"));
        }
    }
}

}  // namespace

// Returns whether the selection changed in this frame. The panel sends nothing itself: a wanted
// preview is only noted in the selection, and the result is read from there.
bool inventory_preview_panel(InventorySelection& selection, const trelvik::Json& state) {
    ImGui::Separator();
    strong("Server und Notizen für das Supportteam");
    text_label(
        "Jeder ausgewählte Server enthält Name, Adresse, Port und Protokoll. Notiztexte werden vollständig übernommen. "
        "Prüfe sie vor der Freigabe auf vertrauliche Angaben.");
    // Gives the rows an ID scope of their own within the surrounding form.
    ImGui::PushID("inventory");
    bool changed = server_rows(selection, state);
    strong("Zusätzliche Serverfelder");
    // The call must stay left of the ||; the other way round the checkboxes would not be drawn in
    // a frame in which a server was toggled.
    changed = field_checkboxes(selection) || changed;
    ImGui::PopID();
    // A preview shown so far no longer matches the selection.
    if (changed) selection.preview.reset();
    // Evaluated after the rows, so unticking the last server disables the button at once.
    ImGui::BeginDisabled(selection.servers.empty());
    if (plain_button("Inventarvorschau prüfen")) selection.preview_requested = true;
    ImGui::EndDisabled();
    // Comes after the reset above, so an outdated preview is not drawn even in the frame of the
    // change.
    if (selection.preview) preview_section(selection, *selection.preview);
    return changed;
}

}  // namespace trelvik
