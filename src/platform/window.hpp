// The application window: GLFW with an OpenGL 3.3 core context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GLFWwindow;

namespace trelvik {

struct WindowOptions {
    std::string title;
    int width = 0, height = 0;  // inner size in screen coordinates
    int min_width = 0, min_height = 0;
    std::string app_id;  // X11 class and instance name
    int icon_width = 0, icon_height = 0;
    std::vector<std::uint8_t> icon_rgba;  // empty: no icon
};

class Window {
public:
    // Initialises GLFW when needed. Throws std::runtime_error with GLFW's own
    // description when the window or its context cannot be created.
    explicit Window(const WindowOptions& options);
    // Connects to the window system alone, which is quick (opening the window
    // loads the graphics driver). Throws like the constructor when there is none.
    static void connect();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    GLFWwindow* handle() const { return window_; }
    bool should_close() const;
    // Sleeps until an event arrives, a repaint is posted or `timeout_s` passes.
    void wait_events(double timeout_s);
    void swap_buffers();
    // True once after the window system asked for the window's content again (it was
    // uncovered or resized): what was presented is gone.
    bool take_content_lost();
    // Safe from any thread; dropped while no window is open.
    static void post_repaint();

private:
    GLFWwindow* window_ = nullptr;
};

}  // namespace trelvik
