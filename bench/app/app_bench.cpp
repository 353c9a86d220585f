#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "bench_services.hpp"

namespace trelvik {
namespace {

using bench::NoClipboard;
using bench::Queue;
using bench::StillClock;

nlohmann::json big_state(int servers) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < servers; ++i) {
        list.push_back({{"id", "srv-" + std::to_string(i)},
                        {"name", "server" + std::to_string(i)},
                        {"host", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                        {"user", "admin"},
                        {"port", 22},
                        {"project", "Kunde " + std::to_string(i % 40)},
                        {"environment", i % 2 ? "prod" : "test"},
                        {"services", {"ssh", "http"}},
                        {"notes", nlohmann::json::array({{{"id", "n1"}, {"title", "Wartung"}, {"text", "Neustart"}}})},
                        {"archived", i % 10 == 0}});
    }
    return {{"context", {{"id", "local"}, {"revision", 1}}}, {"servers", std::move(list)}};
}

struct Bench {
    std::vector<BackendEvent> waiting;
    StillClock clock;
    NoClipboard clipboard;
    std::unique_ptr<App> app;
    Bench() {
        AppServices services;
        services.clock = &clock;
        services.clipboard = &clipboard;
        services.spawn_backend = [this]() -> SpawnResult {
            return std::unique_ptr<BackendConnection>(std::make_unique<Queue>(&waiting));
        };
        app = std::make_unique<App>(std::move(services));
    }
    void push_snapshot(nlohmann::json state) {
        BackendEvent e;
        e.route.generation = app->generation;
        e.method = "snapshot";
        e.ok = true;
        e.result = std::move(state);
        waiting.push_back(std::move(e));
    }
};

void BM_ApplySnapshot10k(benchmark::State& bench_state) {
    Bench bench;
    const nlohmann::json state = big_state(10000);
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        bench.push_snapshot(state);
        bench_state.ResumeTiming();
        bench.app->drain_backend_events();
    }
}
BENCHMARK(BM_ApplySnapshot10k)->Unit(benchmark::kMillisecond);

void BM_Frame10k(benchmark::State& bench_state) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 860);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    {
        Bench bench;
        bench.push_snapshot(big_state(10000));
        bench.app->drain_backend_events();
        bench.app->page = Page::Overview;
        const InputEvents none;
        for (auto _ : bench_state) {
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            bench.app->update(none);
            ImGui::Render();
        }
    }
    ImGui::DestroyContext();
}
BENCHMARK(BM_Frame10k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvik
