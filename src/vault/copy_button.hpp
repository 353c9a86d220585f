// The small copy button of the vault pages: a copy icon and a label, framed
// only while hovered, pressed or focused; it names what it copies.
#pragma once

#include <string>
#include <string_view>

namespace trelvik {

// Draws the button; true when it was clicked (pointer or keyboard) this frame.
bool copy_button(std::string_view label, std::string_view name, bool enabled);

// "{label} von {name} kopieren": tooltip and accessibility label.
std::string copy_button_description(std::string_view label, std::string_view name);

}  // namespace trelvik
