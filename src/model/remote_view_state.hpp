// What the SSH console's terminal and the VNC viewer keep between frames
// besides the sessions themselves: the frame's ordered input events while the
// pages draw, whether the window has the keyboard, and which of the two views
// holds it.
#pragma once

#include "platform/input_events.hpp"

namespace trelvik {

struct RemoteViewState {
    const InputEvents* frame_input = nullptr;  // only while the frame is drawn
    bool window_focused = true;
    bool terminal_focused = false;
    bool terminal_dragging = false;  // a selection drag is under way
    bool vnc_focused = false;
};

}  // namespace trelvik
