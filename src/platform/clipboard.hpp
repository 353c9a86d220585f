// The system clipboard through the window system (plain text only).
#pragma once

#include "core/app_services.hpp"

struct GLFWwindow;

namespace trelvik {

class GlfwClipboard final : public Clipboard {
public:
    explicit GlfwClipboard(GLFWwindow* window) : window_(window) {}
    void set_text(const std::string& text) override;
    std::optional<std::string> get_text() override;

private:
    GLFWwindow* window_;
};

}  // namespace trelvik
