// An editable multi-line text field that wraps long lines at its width, in place
// of the toolkit's own, which cannot: the text runs through a TextLayout and is
// edited by a TextEditState. It keeps the toolkit's habits: Tab moves on to the
// next field, Escape ends the edit, the keyboard focus shows as on other fields.
#pragma once

#include <imgui.h>

#include "lib/secure/secret_text.hpp"

namespace trelvik {

// A field of `size` (a width of 0 or less takes the available width) whose lines
// scroll inside it; edits `text` in place. True when the text changed.
bool wrapping_text_area(const char* label, secure::SecretText& text, ImVec2 size);

}  // namespace trelvik
