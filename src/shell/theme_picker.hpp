// The colour scheme choice of the appearance settings, also offered on the lock
// screen: three choices bound to the App's theme preference, applied and saved as
// soon as one is picked.
#pragma once

namespace trelvik {

struct App;

// "System", "Hell" and "Dunkel" in one row. When the theme, density or
// reduced-motion preference changed while it was drawn: App::save_appearance
// (a failed save leaves the look in force and sets the error line).
void theme_picker(App& app);

}  // namespace trelvik
