// Window input events as the window layer records them, for tests that hand a
// frame's input to the App, the shortcuts, the terminal or the VNC viewer.
#pragma once

#include <GLFW/glfw3.h>

#include <string>
#include <utility>

#include "platform/input_events.hpp"

namespace trelvik::testing {

inline InputEvent key_press(int key, int mods = 0, int action = GLFW_PRESS) {
    InputEvent e;
    e.kind = InputKind::Key;
    e.key = key;
    e.action = action;
    e.mods = mods;
    return e;
}
inline InputEvent key_release(int key, int mods = 0) { return key_press(key, mods, GLFW_RELEASE); }
// Text typed: the character the keyboard layout made of the keys.
inline InputEvent chr(unsigned codepoint) {
    InputEvent e;
    e.kind = InputKind::Char;
    e.codepoint = codepoint;
    return e;
}
inline InputEvent paste(std::string text) {
    InputEvent e;
    e.kind = InputKind::Paste;
    e.text = std::move(text);
    return e;
}
inline InputEvent move(double x, double y) {
    InputEvent e;
    e.kind = InputKind::MouseMove;
    e.x = x;
    e.y = y;
    return e;
}
inline InputEvent button(int which, int action, double x, double y, int mods = 0) {
    InputEvent e = move(x, y);
    e.kind = InputKind::MouseButton;
    e.button = which;
    e.action = action;
    e.mods = mods;
    return e;
}
inline InputEvent scroll(double dy) {
    InputEvent e;
    e.kind = InputKind::Scroll;
    e.y = dy;
    return e;
}
inline InputEvent pointer_left() {
    InputEvent e;
    e.kind = InputKind::PointerLeft;
    return e;
}
inline InputEvent focus(bool on) {
    InputEvent e;
    e.kind = InputKind::Focus;
    e.focused = on;
    return e;
}

}  // namespace trelvik::testing
