// The App on stand-ins for the machine, for the benchmarks: a backend connection
// that hands over queued events and ignores requests, a clock that stands still,
// no clipboard; and the state of the shared inventory to feed it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include "lib/json/json.hpp"

#include "app/app.hpp"
#include "app/app_services.hpp"
#include "bench/fixture/inventory.hpp"
#include "look/fonts.hpp"
#include "main/views.hpp"
#include "platform/access_tree.hpp"
#include "shell/frame_update.hpp"

namespace trelvik::bench {

struct Queue final : BackendConnection {
    std::vector<BackendEvent>* waiting;
    explicit Queue(std::vector<BackendEvent>* w) : waiting(w) {}
    void send(BackendRequest) override {}
    std::vector<BackendEvent> drain_events() override { return std::exchange(*waiting, {}); }
};

struct StillClock final : Clock {
    Instant t{std::chrono::hours(1)};
    Instant now() override { return t; }
    std::int64_t unix_seconds() override { return 0; }
};

struct NoClipboard final : Clipboard {
    void set_text(const std::string&) override {}
    std::optional<std::string> get_text() override { return std::nullopt; }
};

// A toolkit context without a window, as the program sets it up: the
// window's first size and the font atlas; destroyed with its scope, so declare it
// before the App that draws in it.
struct HeadlessToolkit {
    HeadlessToolkit() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 860);
        io.IniFilename = nullptr;
        install_fonts(font_definitions());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessToolkit() { ImGui::DestroyContext(); }
    HeadlessToolkit(const HeadlessToolkit&) = delete;
    HeadlessToolkit& operator=(const HeadlessToolkit&) = delete;
};

// One whole frame as the program runs it, without input: update and draw-list
// build, no GPU. The access tree starts afresh as in the program, so that it does
// not grow from frame to frame.
inline void run_frame(App& app) {
    static const InputEvents none;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    access_tree().begin_frame();
    update_frame(app, none);
    ImGui::Render();
}

// The shared inventory fixture's state (about 17 MB with 10,000 servers).
inline trelvik::Json big_state(int servers) { return inventory_state(servers); }

struct BenchApp {
    std::vector<BackendEvent> waiting;
    StillClock clock;
    NoClipboard clipboard;
    std::unique_ptr<App> app;
    BenchApp() {
        AppServices services;
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.spawn_backend = [this]() -> SpawnResult {
            return std::unique_ptr<BackendConnection>(std::make_unique<Queue>(&waiting));
        };
        app = std::make_unique<App>(std::move(services));
        app->view_table = program_views();
    }
    // Queues a "snapshot" reply; the next drain applies it.
    void push_snapshot(trelvik::Json state) {
        BackendEvent e;
        e.route.generation = app->conn.generation;
        e.method = "snapshot";
        e.ok = true;
        e.result = std::move(state);
        waiting.push_back(std::move(e));
    }
    // Queues a "snapshot" reply and applies it at once.
    void apply_snapshot(trelvik::Json state) {
        push_snapshot(std::move(state));
        app->drain_backend_events();
    }
};

}  // namespace trelvik::bench
