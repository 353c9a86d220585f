#include "shell/run_app.hpp"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "app/app.hpp"
#include "app/state_preparation.hpp"
#include "link/backend_process.hpp"
#include "look/branding.hpp"
#include "look/fonts.hpp"
#include "look/theme.hpp"
#include "platform/access_tree.hpp"
#include "platform/clipboard.hpp"
#include "platform/data_dir.hpp"
#include "platform/input_recorder.hpp"
#include "platform/quit_signal.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "platform/system_theme.hpp"
#include "platform/window.hpp"
#include "shell/frame_update.hpp"

namespace trelvik {
namespace {

constexpr double kIdleWait = 0.1;  // the frame loop's own floor: ten frames a second

WindowOptions main_window_options() {
    WindowOptions options;
    options.title = "Trelvik Pro";
    options.width = 1280;
    options.height = 860;
    options.min_width = 820;
    options.min_height = 620;
    options.app_id = "trelvik-native";
    ImagePixels icon = decode_product_icon();
    options.icon_width = icon.width;
    options.icon_height = icon.height;
    options.icon_rgba = std::move(icon.pixels);
    return options;
}

std::optional<std::filesystem::path> access_dump_path() {
    const char* path = std::getenv("TRELVIK_ACCESS_DUMP");
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::filesystem::path(path);
}

void wipe_pasted_text(InputEvents& events) {
    for (auto& e : events) {
        if (e.kind == InputKind::Paste) secure::wipe(e.text);
    }
}

// The toolkit's modifier flags follow its key states, which a held tap changed.
void modifiers_from_keys(ImGuiIO& io) {
    const auto down = [&io](int left, int right) { return io.KeysDown[left] || io.KeysDown[right]; };
    io.KeyCtrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
}

}  // namespace

void run_app(const ViewTable& views) {
    install_quit_signals();
    Window window(main_window_options());
    InputRecorder recorder;
    // Ours first: the toolkit saves and chains to the callbacks it finds.
    recorder.install(window.handle());

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no window or layout persistence
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui_ImplGlfw_InitForOpenGL(window.handle(), true);
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) throw std::runtime_error("OpenGL 3.3 ist nicht verfügbar");

    install_fonts(font_definitions());
    const BrandTextures brand = load_brand_textures();

    SystemClock clock;
    GlfwClipboard clipboard(window.handle());
    SystemTheme system_theme([] { Window::post_repaint(); });
    const auto dump_path = access_dump_path();

    AppServices services;
    services.data_dir = find_data_dir(current_data_dir_environment()).value_or(std::filesystem::path());
    services.spawn_backend = [] {
        return spawn_backend([] { Window::post_repaint(); }, current_backend_launch(), prepare_state_reply);
    };
    services.clock = &clock;
    services.clipboard = &clipboard;
    services.system_dark = [&system_theme] { return system_theme.is_dark(); };
    services.request_repaint = [] { Window::post_repaint(); };

    {
        auto app = std::make_unique<App>(std::move(services));
        app->view_table = views;
        app->look.brand = brand;
        install_look(*app);
        TapHold taps;
        bool first = true;
        while (!window.should_close() && !quit_requested()) {
            if (first || taps.holding()) {
                glfwPollEvents();
                first = false;
            } else {
                window.wait_events(kIdleWait);
            }
            InputEvents events = recorder.take();

            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            taps.apply(events, {std::span<bool>(io.KeysDown), std::span<bool>(io.MouseDown)});
            modifiers_from_keys(io);
            ImGui::NewFrame();
            access_tree().begin_frame();
            update_frame(*app, events);
            ImGui::Render();

            int width = 0, height = 0;
            glfwGetFramebufferSize(window.handle(), &width, &height);
            glViewport(0, 0, width, height);
            const ImVec4 clear = current_palette().panel.vec4();
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            window.swap_buffers();

            if (dump_path) access_tree().write_if_changed(*dump_path);
            wipe_pasted_text(events);
        }
        // The App's release clears the clipboard guard and stops the backend
        // while the window and its clipboard still exist.
    }

    release_texture(brand.product_icon.id);
    release_texture(brand.publisher_logo.id);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

}  // namespace trelvik
