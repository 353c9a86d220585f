// Hands the recorded input over frame by frame in the order the user gave it.
// The toolkit reads keys and buttons as states once per frame and takes every
// character of a frame before any key; a batch that holds more than one change of
// the same state, or text beside a shortcut, would reach it out of order or not at
// all. So a frame gets the events up to the first one the toolkit could not tell
// apart from what came before, and the rest waits for the next frames. The frame's
// own consumers (shortcuts, terminal, VNC viewer) get the same events, so every
// path sees one order.
#pragma once

#include "platform/input_events.hpp"

namespace trelvik {

class InputHandOver {
public:
    // Appends events as recorded, after those still waiting.
    void add(InputEvents events);
    // The events of the next frame, taken from the front of those waiting.
    InputEvents next_frame();
    // Events wait for a later frame: that frame must come at once, not after the idle wait.
    bool pending() const { return !events_.empty(); }

private:
    InputEvents events_;
};

}  // namespace trelvik
