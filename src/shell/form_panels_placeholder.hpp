// Two panels of the form body that the inventory and key pages provide: the
// support-inventory choice (inventory_panel.cpp) and the key summary, which
// stands in and changes nothing until the key pages are built.
#pragma once

#include <nlohmann/json.hpp>

#include "model/forms.hpp"

namespace trelvik {

// The support-inventory choice inside a form; true when the selection changed.
bool inventory_preview_panel(InventorySelection& selection, const nlohmann::json& state);

// The live summary of an "assign-key" form: writes the chosen server, repository
// and expected key into the params and the summary into the message.
void assign_key_form_summary(Form& form, const nlohmann::json& state);

}  // namespace trelvik
