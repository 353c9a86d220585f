// The frame: once per frame, inside the toolkit's frame, the App takes up its
// backend's events, follows the system theme, reacts to the shortcuts, sends its
// timed requests, and the window, the one dialog and the palette are drawn.
#pragma once

#include "platform/input_events.hpp"

namespace trelvik {

struct App;
class Look;

// Installs the look of the App's appearance into the toolkit's style, unless it
// is installed already; nothing without a toolkit context.
void install_look(Look& look);

// Without a toolkit context (tests drive the App headless) only the App's own
// steps run.
void update_frame(App& app, const InputEvents& input);

}  // namespace trelvik
