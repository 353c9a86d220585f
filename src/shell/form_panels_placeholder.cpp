/*
 * Gives assign_key_form_summary an empty body, so calling it draws nothing.
 */
#include "shell/form_panels_placeholder.hpp"

#include "look/widgets.hpp"
#include "look/dialog_parts.hpp"

namespace trelvik {

void assign_key_form_summary(Form&, const nlohmann::json&) {}

}  // namespace trelvik
