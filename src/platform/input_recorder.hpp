// Records every input event of a window in delivery order (see input_events.hpp).
// Its callbacks are installed before the toolkit's, which then chains to them, so
// nothing the toolkit sees is missing here.
#pragma once

#include <span>
#include <vector>

#include "platform/input_events.hpp"

struct GLFWwindow;

namespace trelvik {

class InputRecorder {
public:
    // Installs the callbacks on `window`; one recorder per window, which must
    // outlive it. Must run before the toolkit installs its own callbacks.
    void install(GLFWwindow* window);
    // Hands over the events recorded since the last call.
    InputEvents take();

    // The recording steps, public so that tests can feed them without a window.
    void on_key(int key, int scancode, int action, int mods);
    void on_char(unsigned codepoint);
    void on_mouse_button(int button, int action, int mods, double x, double y);
    void on_mouse_move(double x, double y);
    void on_scroll(double dx, double dy);
    void on_focus(bool focused);
    void on_pointer_left();
    void on_paste(std::string text);

private:
    GLFWwindow* window_ = nullptr;
    InputEvents events_;
};

// The toolkit keeps only whether a key or button is down, read once per frame, so a
// press and release delivered between two frames would never be seen down. This
// holds back every release that follows a press of the same frame (so a tap and
// the modifiers it came with are down for that frame) and lets it go at the start
// of the next one. It changes only the toolkit's state; the recorded events stay
// as they came.
class TapHold {
public:
    // The toolkit's down states, indexed by GLFW key and button codes.
    struct DownStates {
        std::span<bool> keys;
        std::span<bool> buttons;
    };
    // Runs once per frame after the toolkit's callbacks have set `down` from
    // `events` (the frame's recorded events) and before the toolkit reads it.
    void apply(const InputEvents& events, DownStates down);
    // True while a tap waits to be let go: the next frame must not wait for input.
    bool holding() const { return !held_keys_.empty() || !held_buttons_.empty(); }

private:
    std::vector<int> held_keys_;
    std::vector<int> held_buttons_;
};

// True for the key presses that paste (Ctrl+V, Ctrl+Shift+V, Shift+Insert).
bool is_paste_shortcut(int key, int action, int mods);

}  // namespace trelvik
