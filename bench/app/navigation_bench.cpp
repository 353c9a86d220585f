// The command palette over 10,000 servers: one keystroke (a new query filtered
// over the cached entries), one whole frame with the palette open, and a new
// snapshot applied together with the rebuild of the server list.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "app/app.hpp"
#include "app/palette.hpp"
#include "bench_services.hpp"
#include "main/views.hpp"
#include "model/command_palette.hpp"
#include "model/server_list.hpp"
#include "shell/frame_update.hpp"

namespace trelvik {
namespace {

using bench::big_state;
using Bench = bench::BenchApp;

void BM_PaletteKeystroke10k(benchmark::State& bench_state) {
    const nlohmann::json state = big_state(10000);
    CommandPalette palette;
    refresh_palette_cache(palette, state, "", false, false);
    // Alternating queries, so that every refresh filters anew.
    const std::string queries[] = {"server1", "server12"};
    std::size_t i = 0;
    for (auto _ : bench_state) {
        palette.query = queries[i++ % 2];
        benchmark::DoNotOptimize(refresh_palette_cache(palette, state, "", false, false));
    }
}
BENCHMARK(BM_PaletteKeystroke10k)->Unit(benchmark::kMicrosecond);

void BM_FramePaletteOpen10k(benchmark::State& bench_state) {
    bench::start_headless_toolkit();
    ImGuiIO& io = ImGui::GetIO();
    {
        Bench bench;
        bench.push_snapshot(big_state(10000));
        bench.app->drain_backend_events();
        const InputEvents none;
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        open_command_palette(*bench.app);
        update_frame(*bench.app, none);
        ImGui::Render();
        for (auto _ : bench_state) {
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            update_frame(*bench.app, none);
            ImGui::Render();
        }
        if (!bench.app->palette.open) bench_state.SkipWithError("the palette did not stay open");
    }
    ImGui::DestroyContext();
}
BENCHMARK(BM_FramePaletteOpen10k)->Unit(benchmark::kMicrosecond);

void BM_ApplySnapshotAndListRebuild10k(benchmark::State& bench_state) {
    Bench bench;
    const nlohmann::json state = big_state(10000);
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        bench.push_snapshot(state);
        bench_state.ResumeTiming();
        bench.app->drain_backend_events();
        benchmark::DoNotOptimize(ServerList::from_servers(state_servers(bench.app->state)));
    }
}
BENCHMARK(BM_ApplySnapshotAndListRebuild10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
