#include "shell/run_app.hpp"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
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
#include "platform/input_hand_over.hpp"
#include "platform/input_recorder.hpp"
#include "platform/quit_signal.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "platform/system_theme.hpp"
#include "platform/toolkit_input.hpp"
#include "platform/window.hpp"
#include "platform/gl_texture.hpp"
#include "shell/drawn_frame.hpp"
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

// The renderer makes its shaders and, with them, an RGBA copy of whatever the font
// atlas holds. Made now, before the fonts are baked, that copy is of the toolkit's
// small default font; it is dropped at once, and the atlas goes to the GPU as 8-bit
// coverage (upload_font_texture).
void prepare_renderer() {
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) throw std::runtime_error("OpenGL 3.3 ist nicht verfügbar");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
}

}  // namespace

void run_app(const ViewTable& views) {
    install_quit_signals();
    // Without a window system nothing starts, the backend neither.
    Window::connect();
    SystemClock clock;
    GlfwClipboard clipboard;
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

    // The App starts the backend and asks for its "status" before the window
    // opens: opening it loads the graphics driver and baking the fonts follows,
    // the longest steps of start-up, and the backend gets ready meanwhile in its
    // own process. The App uses neither before the first frame.
    auto app = std::make_unique<App>(std::move(services));
    app->view_table = views;
    Window window(main_window_options());
    clipboard.attach(window.handle());
    // The App's release clears the clipboard guard and stops the backend while
    // the window and its clipboard still exist, also when a step below throws.
    struct ReleaseBeforeWindow {
        std::unique_ptr<App>& app;
        ~ReleaseBeforeWindow() { app.reset(); }
    } release_before_window{app};

    InputRecorder recorder;
    recorder.install(window.handle());

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no window or layout persistence
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The toolkit gets its input from the recorded events (ToolkitInput), not
    // through callbacks of its own.
    ImGui_ImplGlfw_InitForOpenGL(window.handle(), false);
    prepare_renderer();
    install_fonts(font_definitions(), FontStage::FirstFrame);
    upload_font_texture();
    const BrandTextures brand = load_brand_textures();
    app->look.set_brand(brand);
    install_look(app->look);

    InputHandOver hand_over;
    ToolkitInput toolkit_input;
    DrawnFrame drawn;
    bool first = true;
    bool fonts_asked = false;
    while (!window.should_close() && !quit_requested()) {
        if (first || hand_over.pending()) {
            glfwPollEvents();
            first = false;
        } else {
            window.wait_events(kIdleWait);
        }
        hand_over.add(recorder.take());
        InputEvents events = hand_over.next_frame();

        if (adopt_completed_fonts()) upload_font_texture();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        toolkit_input.apply(events);
        ImGui::NewFrame();
        access_tree().begin_frame();
        update_frame(*app, events);
        ImGui::Render();

        FrameTarget target;
        glfwGetFramebufferSize(window.handle(), &target.width, &target.height);
        const ImVec4 clear = current_palette().panel.vec4();
        target.clear[0] = clear.x;
        target.clear[1] = clear.y;
        target.clear[2] = clear.z;
        target.textures = texture_changes();
        if (window.take_content_lost()) drawn.lost();
        if (drawn.needs_drawing(*ImGui::GetDrawData(), target)) {
            glViewport(0, 0, target.width, target.height);
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            window.swap_buffers();
        }

        if (dump_path) access_tree().write_if_changed(*dump_path);
        wipe_pasted_text(events);
        // The rest of the fonts bake once the first frame is on screen.
        if (!fonts_asked) complete_fonts_later(font_definitions(), [] { Window::post_repaint(); });
        fonts_asked = true;
    }
    app.reset();
    cancel_font_completion();

    release_texture(brand.product_icon.id);
    release_texture(brand.publisher_logo.id);
    release_font_texture();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

}  // namespace trelvik
