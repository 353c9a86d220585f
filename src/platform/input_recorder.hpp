// Records every input event of a window in delivery order (see input_events.hpp).
// Its callbacks are installed before the toolkit's, which then chains to them, so
// nothing the toolkit sees is missing here.
#pragma once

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
    void on_paste(std::string text);

private:
    GLFWwindow* window_ = nullptr;
    InputEvents events_;
};

// True for the key presses that paste (Ctrl+V, Ctrl+Shift+V, Shift+Insert).
bool is_paste_shortcut(int key, int action, int mods);

}  // namespace trelvik
