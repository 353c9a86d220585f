// Opening and closing the command palette. Opening remembers the widget that
// held the keyboard; dismissing hands the keyboard back to it.
#pragma once

namespace trelvik {

struct App;

// Only while unlocked, with no dialog open and no AI approval waiting.
void open_command_palette(App& app);
// Closes and wipes the query; the keyboard stays where it is.
void close_command_palette(App& app);
// Closes and gives the keyboard back to the widget that held it on opening.
void dismiss_command_palette(App& app);

}  // namespace trelvik
