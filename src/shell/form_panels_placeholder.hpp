// A panel of the form body that the inventory pages provide: the support-inventory
// choice (inventory_panel.cpp).
#pragma once

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// The support-inventory choice inside a form; true when the selection changed.
bool inventory_preview_panel(InventorySelection& selection, const trelvik::Json& state);

}  // namespace trelvik
