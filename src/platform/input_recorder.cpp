/*
 * Turns GLFW's callbacks into one list of events, kept in the order the callbacks ran. Each
 * callback finds its recorder through the window's user pointer and calls the matching recording
 * step, which fills in only the fields of its kind and appends the event. The list grows until
 * take() empties it.
 */
#include "platform/input_recorder.hpp"

#include <GLFW/glfw3.h>

namespace trelvik {
namespace {

// The cast holds only while the window's user pointer is the one install() set; other code must
// not use that pointer for itself.
InputRecorder* recorder_of(GLFWwindow* window) { return static_cast<InputRecorder*>(glfwGetWindowUserPointer(window)); }

}  // namespace

// Repeats count, so holding the keys pastes again and again. Shift does not matter for V, but
// Ctrl+Shift+Insert is no paste.
bool is_paste_shortcut(int key, int action, int mods) {
    if (action != GLFW_PRESS && action != GLFW_REPEAT) return false;
    const bool ctrl = (mods & GLFW_MOD_CONTROL) != 0;
    const bool shift = (mods & GLFW_MOD_SHIFT) != 0;
    // Super is treated like Alt: either one held rules out a paste.
    const bool alt = (mods & (GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0;
    if (alt) return false;
    if (key == GLFW_KEY_V && ctrl) return true;
    return key == GLFW_KEY_INSERT && shift && !ctrl;
}

void InputRecorder::install(GLFWwindow* window) {
    window_ = window;
    // Set before the callbacks, which read it without a null check.
    glfwSetWindowUserPointer(window, this);
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        auto* self = recorder_of(w);
        // The key goes in before its text, so Ctrl+V is recorded as Key, then Paste.
        self->on_key(key, scancode, action, mods);
        // The pasted text is read once here, in order with the keys around it, so
        // the terminal gets the same text the toolkit's text fields paste.
        if (is_paste_shortcut(key, action, mods)) {
            const char* text = glfwGetClipboardString(w);
            if (text != nullptr) self->on_paste(text);
        }
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned codepoint) { recorder_of(w)->on_char(codepoint); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
        double x = 0, y = 0;
        // GLFW passes no position with a button, so it is asked for here and stored with the
        // click.
        glfwGetCursorPos(w, &x, &y);
        recorder_of(w)->on_mouse_button(button, action, mods, x, y);
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) { recorder_of(w)->on_mouse_move(x, y); });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) { recorder_of(w)->on_scroll(dx, dy); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) { recorder_of(w)->on_focus(focused != 0); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
        if (!entered) recorder_of(w)->on_pointer_left();
    });
}

InputEvents InputRecorder::take() {
    InputEvents out;
    // The swap leaves the recorder with an empty list, so no event is handed out twice.
    out.swap(events_);
    return out;
}

void InputRecorder::on_key(int key, int scancode, int action, int mods) {
    InputEvent e;
    e.kind = InputKind::Key;
    e.key = key;
    e.scancode = scancode;
    e.action = action;
    e.mods = mods;
    events_.push_back(std::move(e));
}

void InputRecorder::on_char(unsigned codepoint) {
    InputEvent e;
    e.kind = InputKind::Char;
    e.codepoint = codepoint;
    events_.push_back(std::move(e));
}

void InputRecorder::on_mouse_button(int button, int action, int mods, double x, double y) {
    InputEvent e;
    e.kind = InputKind::MouseButton;
    e.button = button;
    e.action = action;
    e.mods = mods;
    e.x = x;
    e.y = y;
    events_.push_back(std::move(e));
}

void InputRecorder::on_mouse_move(double x, double y) {
    InputEvent e;
    e.kind = InputKind::MouseMove;
    e.x = x;
    e.y = y;
    events_.push_back(std::move(e));
}

void InputRecorder::on_scroll(double dx, double dy) {
    InputEvent e;
    e.kind = InputKind::Scroll;
    // Scroll offsets share x and y with cursor positions, so readers must check the kind first.
    e.x = dx;
    e.y = dy;
    events_.push_back(std::move(e));
}

void InputRecorder::on_focus(bool focused) {
    InputEvent e;
    e.kind = InputKind::Focus;
    e.focused = focused;
    events_.push_back(std::move(e));
}

void InputRecorder::on_pointer_left() {
    InputEvent e;
    e.kind = InputKind::PointerLeft;
    events_.push_back(std::move(e));
}

void InputRecorder::on_paste(std::string text) {
    InputEvent e;
    e.kind = InputKind::Paste;
    e.text = std::move(text);
    events_.push_back(std::move(e));
}

}  // namespace trelvik
