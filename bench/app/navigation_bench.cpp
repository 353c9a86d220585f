// The command palette over 10,000 servers: one keystroke (a new query filtered
// over the cached entries), one whole frame with the palette open, and a new
// snapshot applied together with the rebuild of the server list.
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.hpp"
#include "app/palette.hpp"
#include "bench_services.hpp"
#include "model/command_palette.hpp"
#include "model/server_list.hpp"

namespace trelvik {
namespace {

using bench::big_state;
using Bench = bench::BenchApp;

void BM_PaletteKeystroke10k(benchmark::State& bench_state) {
    const trelvik::Json state = big_state(10000);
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
    bench::HeadlessToolkit toolkit;
    Bench bench;
    bench.apply_snapshot(big_state(10000));
    open_command_palette(*bench.app);
    bench::run_frame(*bench.app);
    for (auto _ : bench_state) bench::run_frame(*bench.app);
    if (!bench.app->dialogs.palette.open) bench_state.SkipWithError("the palette did not stay open");
}
BENCHMARK(BM_FramePaletteOpen10k)->Unit(benchmark::kMicrosecond);

void BM_ApplySnapshotAndListRebuild10k(benchmark::State& bench_state) {
    Bench bench;
    const trelvik::Json state = big_state(10000);
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        bench.push_snapshot(state);
        bench_state.ResumeTiming();
        bench.app->drain_backend_events();
        benchmark::DoNotOptimize(ServerList::from_servers(state_servers(bench.app->state())));
    }
}
BENCHMARK(BM_ApplySnapshotAndListRebuild10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik
