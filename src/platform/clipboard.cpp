/*
 * Passes plain text between the application and GLFW's clipboard, refusing quietly while no window
 * is attached.
 */
#include "platform/clipboard.hpp"

#include <GLFW/glfw3.h>

namespace trelvik {

void GlfwClipboard::set_text(const std::string& text) {
    if (window_ != nullptr) glfwSetClipboardString(window_, text.c_str());
}

std::optional<std::string> GlfwClipboard::get_text() {
    if (window_ == nullptr) return std::nullopt;
    const char* text = glfwGetClipboardString(window_);
    if (text == nullptr) return std::nullopt;
    // GLFW owns the string, so a copy is returned.
    return std::string(text);
}

}  // namespace trelvik
