// Terminal output through the console's screen adapter against libvterm on its
// own, the terminal page's frame with 10,000 lines of scrollback, and a VNC
// frame decoded and uploaded.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <vterm.h>

#include <random>
#include <string>

#include "look/fonts.hpp"
#include "platform/access_tree.hpp"
#include "model/session_types.hpp"
#include "model/vnc_frames.hpp"
#include "platform/gl_texture.hpp"
#include "remote/terminal_widget.hpp"

namespace trelvik {
namespace {

constexpr std::size_t kOutputBytes = 100u << 20;

// A full-screen program on the alternate screen: a few frames, each a header
// in inverse, then every row addressed and rewritten, cleared to its end.
std::string full_screen_redraws(std::mt19937& random) {
    std::string out = "\x1b[?1049h\x1b[?25l";
    for (int frame = 0; frame < 3; ++frame) {
        out += "\x1b[H\x1b[7m Aufgaben: " + std::to_string(random() % 400) + " gesamt, Last " +
               std::to_string(random() % 9) + "," + std::to_string(random() % 100) + "\x1b[K\x1b[0m";
        for (int row = 2; row <= 24; ++row)
            out += "\x1b[" + std::to_string(row) + ";1H" + std::to_string(1000 + random() % 9000) +
                   " root      20   0 \x1b[1m" + std::to_string(random() % 100) + ".0\x1b[0m  prozess-" +
                   std::to_string(row) + "\x1b[K";
    }
    return out + "\x1b[?25h\x1b[?1049l";
}

// What a shell session prints: listings, coloured compiler and log lines,
// German text, progress lines redrawn with a carriage return, and now and
// then a full-screen program's redraws (roughly 30 % of the bytes).
const std::string& typical_output() {
    static const std::string text = [] {
        std::string out;
        out.reserve(kOutputBytes + 4096);
        std::mt19937 random(7);
        int line = 0;
        while (out.size() < kOutputBytes) {
            if (random() % 150 == 0) {
                out += full_screen_redraws(random);
                continue;
            }
            switch (random() % 5) {
                case 0:
                    out += "-rw-r--r-- 1 root root " + std::to_string(random() % 100000) + " Dez 17 10:51 datei-" +
                           std::to_string(line) + ".log\r\n";
                    break;
                case 1:
                    out += "\x1b[1;32m  CC\x1b[0m src/modul_" + std::to_string(random() % 90) +
                           ".c \x1b[33mwarning:\x1b[0m unused variable 'x' [-Wunused]\r\n";
                    break;
                case 2:
                    out += "Dez 17 10:51:" + std::to_string(random() % 60) +
                           " host systemd[1]: Dienst für Größenprüfung über Überwachung gestartet.\r\n";
                    break;
                case 3:
                    out += "\rFortschritt: " + std::to_string(random() % 100) + " % [#######......]   ";
                    out += "\r\n";
                    break;
                default:
                    out += "\x1b[38;5;" + std::to_string(random() % 256) + "m" + std::string(60, 'a' + random() % 26) +
                           "\x1b[0m\r\n";
                    break;
            }
            ++line;
        }
        return out;
    }();
    return text;
}

constexpr std::size_t kChunk = 2u << 20;  // one "ssh-io" reply at most

void BM_OutputThroughAdapter(benchmark::State& state) {
    const std::string& text = typical_output();
    for (auto _ : state) {
        TerminalState terminal;
        for (std::size_t at = 0; at < text.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, text.size() - at);
            terminal.screen.feed(reinterpret_cast<const std::uint8_t*>(text.data() + at), n);
            benchmark::DoNotOptimize(terminal.screen.take_answers());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OutputThroughAdapter)->Unit(benchmark::kMillisecond)->Iterations(3);

// libvterm with its screen layer and nothing of ours (no scrollback, no answers): the floor.
void BM_OutputThroughLibvterm(benchmark::State& state) {
    const std::string& text = typical_output();
    for (auto _ : state) {
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        // In the slices the adapter writes: libvterm 0.1.4 crashes on one write of 2 MiB.
        for (std::size_t at = 0; at < text.size(); at += 64 * 1024) {
            const std::size_t n = std::min<std::size_t>(64 * 1024, text.size() - at);
            vterm_input_write(vt, text.data() + at, n);
        }
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OutputThroughLibvterm)->Unit(benchmark::kMillisecond)->Iterations(3);

// libvterm keeping 10,000 lines of scrollback the plain way: every line that
// leaves the top copied into a ring of lines.
struct PlainScrollback {
    std::vector<std::vector<VTermScreenCell>> lines = std::vector<std::vector<VTermScreenCell>>(10000);
    std::size_t next = 0;
    static int push(int columns, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<PlainScrollback*>(user);
        self->lines[self->next].assign(cells, cells + columns);
        self->next = (self->next + 1) % self->lines.size();
        return 1;
    }
};

void BM_OutputThroughLibvtermWithScrollback(benchmark::State& state) {
    const std::string& text = typical_output();
    for (auto _ : state) {
        PlainScrollback scrollback;
        VTermScreenCallbacks callbacks{};
        callbacks.sb_pushline = &PlainScrollback::push;
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, &callbacks, &scrollback);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        for (std::size_t at = 0; at < text.size(); at += 64 * 1024)
            vterm_input_write(vt, text.data() + at, std::min<std::size_t>(64 * 1024, text.size() - at));
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OutputThroughLibvtermWithScrollback)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame of the terminal page (update and draw list, no GPU) on a full
// window with 10,000 lines of scrollback, at the bottom and scrolled back.
void terminal_frame(benchmark::State& state, bool scrolled_back) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 860);
    io.IniFilename = nullptr;
    install_fonts(font_definitions());
    TerminalState terminal;
    const std::string& text = typical_output();
    terminal.screen.feed(reinterpret_cast<const std::uint8_t*>(text.data()), 4u << 20);
    RemoteViewState view;
    view.terminal_focused = true;
    InputEvents none;
    view.frame_input = &none;
    const auto frame = [&] {
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        access_tree().begin_frame();  // as the program does, so the tree does not grow
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("central");
        benchmark::DoNotOptimize(terminal_widget(terminal, true, view));
        ImGui::End();
        ImGui::Render();
    };
    frame();  // the first frame applies the size
    if (scrolled_back) terminal.screen.set_scroll_offset(5000);
    state.counters["scrollback"] = static_cast<double>(terminal.screen.scrollback_lines());
    state.counters["cells"] = terminal.rows * terminal.columns;
    for (auto _ : state) frame();
    ImGui::DestroyContext();
}
void BM_TerminalFrame(benchmark::State& state) { terminal_frame(state, false); }
void BM_TerminalFrameScrolledBack(benchmark::State& state) { terminal_frame(state, true); }
BENCHMARK(BM_TerminalFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerminalFrameScrolledBack)->Unit(benchmark::kMicrosecond);

std::string hex_frame(int width, int height) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(width) * height * 8, '0');
    std::mt19937 random(3);
    for (char& c : text) c = digits[random() % 16];
    return text;
}

ImagePixels decode(const std::string& text, int width, int height) {
    ImagePixels image;
    image.width = width;
    image.height = height;
    image.pixels = *decode_hex_frame(text);
    return image;
}

void BM_DecodeHexFrame1280x800(benchmark::State& state) {
    const std::string text = hex_frame(1280, 800);
    for (auto _ : state) benchmark::DoNotOptimize(decode(text, 1280, 800));
}
BENCHMARK(BM_DecodeHexFrame1280x800)->Unit(benchmark::kMillisecond);

// Decoding and replacing the desktop texture's picture, as a "vnc-io" reply
// does; needs an X display for the OpenGL context.
void BM_DecodeAndUpload1280x800(benchmark::State& state) {
    if (!glfwInit()) {
        state.SkipWithError("no display for an OpenGL context");
        return;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "bench", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    glfwMakeContextCurrent(window);
    ImGui::CreateContext();
    ImGui_ImplOpenGL3_Init("#version 330 core");
    const std::string text = hex_frame(1280, 800);
    TextureHandle texture = upload_texture(decode(text, 1280, 800));
    for (auto _ : state) {
        replace_texture(texture, decode(text, 1280, 800));
        glFinish();
    }
    release_texture(texture);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
}
BENCHMARK(BM_DecodeAndUpload1280x800)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
