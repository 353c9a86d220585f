#include "platform/toolkit_input.hpp"

#include <cfloat>
#include <cstddef>

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace trelvik {

void ToolkitInput::apply(const InputEvents& frame) {
    ImGuiIO& io = ImGui::GetIO();
    for (const InputEvent& e : frame) {
        switch (e.kind) {
            case InputKind::Key:
                if (e.key >= 0 && static_cast<std::size_t>(e.key) < std::size(io.KeysDown)) {
                    if (e.action == GLFW_PRESS) io.KeysDown[e.key] = true;
                    if (e.action == GLFW_RELEASE) io.KeysDown[e.key] = false;
                }
                break;
            case InputKind::Char: io.AddInputCharacter(e.codepoint); break;
            case InputKind::MouseButton:
                if (e.button >= 0 && static_cast<std::size_t>(e.button) < buttons_.size())
                    buttons_[static_cast<std::size_t>(e.button)] = e.action == GLFW_PRESS;
                pointer_ = Point{static_cast<float>(e.x), static_cast<float>(e.y)};
                break;
            case InputKind::MouseMove: pointer_ = Point{static_cast<float>(e.x), static_cast<float>(e.y)}; break;
            case InputKind::PointerLeft: pointer_ = Point{-FLT_MAX, -FLT_MAX}; break;
            case InputKind::Scroll:
                io.MouseWheelH += static_cast<float>(e.x);
                io.MouseWheel += static_cast<float>(e.y);
                break;
            case InputKind::Focus: io.AddFocusEvent(e.focused); break;
            case InputKind::Paste: break;  // the toolkit's text fields read the clipboard themselves
        }
    }
    // Enter presses the control the keyboard rests on, as Space does; the toolkit's
    // own keyboard navigation knows only Space. (A text field being edited takes its
    // Enter itself: the toolkit activates nothing while a widget is active.)
    if (io.KeysDown[GLFW_KEY_ENTER] || io.KeysDown[GLFW_KEY_KP_ENTER]) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    for (std::size_t b = 0; b < buttons_.size(); ++b) io.MouseDown[b] = buttons_[b];
    if (pointer_) io.MousePos = ImVec2(pointer_->x, pointer_->y);
    // Modifier flags follow the keys, not the window system's flags: a modifier
    // whose release waits for a later frame is still down in this one.
    const auto down = [&io](int left, int right) { return io.KeysDown[left] || io.KeysDown[right]; };
    io.KeyCtrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
}

}  // namespace trelvik
