// Every input event of one frame, in the order the window system delivered it.
// The toolkit keeps only the latest state of keys and buttons; the terminal, the
// VNC viewer, the shortcuts and the "any input this frame?" test need the order
// and every single event, so the window layer records them here first.
#pragma once

#include <string>
#include <vector>

namespace trelvik {

// PointerLeft: the pointer left the window (no position).
enum class InputKind { Key, Char, MouseButton, MouseMove, Scroll, Focus, Paste, PointerLeft };

struct InputEvent {
    InputKind kind = InputKind::Key;
    int key = 0;             // GLFW key code (Key)
    int scancode = 0;        // (Key)
    int action = 0;          // GLFW_PRESS / GLFW_RELEASE / GLFW_REPEAT (Key, MouseButton)
    int mods = 0;            // GLFW modifier bits (Key, Char, MouseButton)
    unsigned codepoint = 0;  // (Char)
    int button = 0;          // (MouseButton)
    double x = 0, y = 0;     // cursor position in window points (MouseMove, MouseButton), or scroll offsets (Scroll)
    bool focused = false;    // (Focus)
    std::string text;        // (Paste) the pasted text
};

using InputEvents = std::vector<InputEvent>;

}  // namespace trelvik
