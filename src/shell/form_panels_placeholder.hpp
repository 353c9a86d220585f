// Two panels of the form body that the inventory and key pages provide. Until
// they are built these stand in: the inventory panel offers only the preview
// request, the key summary changes nothing.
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
