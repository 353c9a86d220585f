// Records every input event of a window in delivery order (see input_events.hpp).
// The toolkit installs no callbacks of its own: it gets what is recorded here,
// frame by frame (input_hand_over.hpp), so nothing it sees is missing here.
#pragma once

#include "platform/input_events.hpp"

struct GLFWwindow;

namespace trelvik {

class InputRecorder {
public:
    // Installs the callbacks on `window`; one recorder per window, which must
    // outlive it.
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

// True for the key presses that paste (Ctrl+V, Ctrl+Shift+V, Shift+Insert).
bool is_paste_shortcut(int key, int action, int mods);

}  // namespace trelvik
