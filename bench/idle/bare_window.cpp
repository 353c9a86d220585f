// The floor of the window program at rest: a bare GLFW window of the same size and
// context that clears and presents ten frames a second, until it is stopped.
#include <csignal>

#include <GL/gl.h>
#include <GLFW/glfw3.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
}

int main() {
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    if (glfwInit() != GLFW_TRUE) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(1280, 860, "bare", nullptr, nullptr);
    if (window == nullptr) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    while (g_stop == 0 && glfwWindowShouldClose(window) == 0) {
        glfwWaitEventsTimeout(0.1);
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
