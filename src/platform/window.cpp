#include "platform/window.hpp"

#include <atomic>
#include <stdexcept>

#include <GLFW/glfw3.h>

namespace trelvik {
namespace {

// Repaints may be asked for (by the backend link's reader) before the window
// system is up and while it goes down; they are dropped then, as there is no
// frame to wake. Kept beside GLFW's own process-wide state: its empty event wakes
// the one event loop, and the refresh callback gets no pointer of ours (the
// window's user pointer is the input recorder's).
std::atomic<bool> g_window_open{false};
std::atomic<bool> g_content_lost{true};

std::string last_glfw_error() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description != nullptr ? description : "unbekannter Fehler des Fenstersystems";
}

}  // namespace

void Window::connect() {
    if (glfwInit() != GLFW_TRUE) throw std::runtime_error("GLFW: " + last_glfw_error());
}

Window::Window(const WindowOptions& options) {
    connect();
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
    window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window_ == nullptr) {
        const auto error = last_glfw_error();
        glfwTerminate();
        throw std::runtime_error("GLFW: " + error);
    }
    glfwSetWindowSizeLimits(window_, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (!options.icon_rgba.empty()) {
        GLFWimage icon{options.icon_width, options.icon_height, const_cast<unsigned char*>(options.icon_rgba.data())};
        glfwSetWindowIcon(window_, 1, &icon);
    }
    // The window's user pointer belongs to the input recorder; there is one window.
    g_content_lost = true;
    glfwSetWindowRefreshCallback(window_, [](GLFWwindow*) { g_content_lost = true; });
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);
    g_window_open = true;
}

Window::~Window() {
    g_window_open = false;
    glfwDestroyWindow(window_);
    glfwTerminate();
}

bool Window::should_close() const { return glfwWindowShouldClose(window_) != 0; }

void Window::wait_events(double timeout_s) { glfwWaitEventsTimeout(timeout_s); }

void Window::swap_buffers() { glfwSwapBuffers(window_); }

bool Window::take_content_lost() { return g_content_lost.exchange(false); }

void Window::post_repaint() {
    if (g_window_open) glfwPostEmptyEvent();
}

}  // namespace trelvik
