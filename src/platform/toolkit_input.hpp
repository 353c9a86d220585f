// Gives the toolkit one frame of input from the recorded events, in place of the
// window backend's own callbacks, which would hand it everything the window
// system delivered before the frame (see input_hand_over.hpp).
#pragma once

#include <array>
#include <optional>

#include "platform/input_events.hpp"

namespace trelvik {

class ToolkitInput {
public:
    // Runs once per frame on the current toolkit context, after the window
    // backend's frame start (which reads the buttons and the pointer as they are
    // now, perhaps ahead of the frame's events, and clears the navigation inputs)
    // and before the toolkit's.
    void apply(const InputEvents& frame);

private:
    struct Point {
        float x = 0, y = 0;
    };
    std::array<bool, 5> buttons_{};  // the toolkit's five mouse buttons
    // Where the frame's events left the pointer; none before the first, so the
    // backend's reading stands.
    std::optional<Point> pointer_;
};

}  // namespace trelvik
