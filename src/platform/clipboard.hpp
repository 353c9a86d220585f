// The system clipboard, plain text only: the interface the application copies
// through, and its implementation on the window system.
#pragma once

#include <optional>
#include <string>

struct GLFWwindow;

namespace trelvik {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(const std::string& text) = 0;
    virtual std::optional<std::string> get_text() = 0;
    // Like set_text, for clipboards that can refuse: the reason, or none on success.
    virtual std::optional<std::string> try_set_text(const std::string& text) {
        set_text(text);
        return std::nullopt;
    }
};

class GlfwClipboard final : public Clipboard {
public:
    // The window may come later: the App exists before its window opens, and
    // nothing is copied before the first frame. Without a window the clipboard
    // takes nothing and holds nothing.
    explicit GlfwClipboard(GLFWwindow* window = nullptr) : window_(window) {}
    void attach(GLFWwindow* window) { window_ = window; }
    void set_text(const std::string& text) override;
    std::optional<std::string> get_text() override;

private:
    GLFWwindow* window_;
};

}  // namespace trelvik
