// The colour scheme choice of the appearance settings, also offered on the lock
// screen: three choices bound to the App's theme preference, applied and saved as
// soon as one is picked.
#pragma once

#include "model/preferences.hpp"

namespace trelvik {

// "System", "Hell" and "Dunkel" in one row; true when another scheme was
// picked, which the caller applies and saves (App::save_appearance).
bool theme_picker(ThemeMode& theme);

}  // namespace trelvik
