// The open form as the modal dialog "form": the AI request banner, the title,
// the scrolling body (notice, fields, advanced section, inventory panel, password
// generator, invitation check, confirmation), the error area, the busy and
// read-only notices and the footer. The dialog edits the form in place and
// reports what the user asked for; the frame's open-form step acts on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "lib/json/json.hpp"

#include "app/open_form.hpp"
#include "model/forms.hpp"

namespace trelvik {

class ShellContext;

// 580 points for more than two fields or an inventory, else 464.
float form_dialog_max_width(const Form& form);
// The most the body's scroll area may take: the content height less 208 (and
// 64 more while an error shows), never below 64.
float form_body_max_height(float content_height, bool has_error);

// The confirmation checkbox may be ticked: an inventory has its preview, and a
// key assignment (not a removal) knows the key it expects.
bool confirmation_enabled(const Form& form);
// The submit button may be pressed.
bool submit_enabled(const Form& form, bool busy, const FormFrameFlags& flags);

// The params of the "generate-password" request for the form's generator.
trelvik::Json generate_password_params(const Form& form);

// Draws the dialog for this frame (inside its own themed modal "form").
FormFrameResult form_modal_body(ShellContext app, Form& form, const trelvik::Json* approval, std::size_t approval_count,
                                const FormFrameFlags& flags);

}  // namespace trelvik
