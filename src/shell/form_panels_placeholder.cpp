#include "shell/form_panels_placeholder.hpp"

#include "look/widgets.hpp"
#include "look/dialog_parts.hpp"

namespace trelvik {

bool inventory_preview_panel(InventorySelection& selection, const nlohmann::json&) {
    section_heading("Server und Notizen für das Supportteam");
    if (plain_button("Inventarvorschau prüfen")) selection.preview_requested = true;
    return false;
}

void assign_key_form_summary(Form&, const nlohmann::json&) {}

}  // namespace trelvik
