#include <benchmark/benchmark.h>

#include <string>

#include "app/app.hpp"
#include "bench_services.hpp"
#include "link/wire.hpp"

namespace trelvik {
namespace {

using bench::big_state;
using Bench = bench::BenchApp;

void BM_ApplySnapshot10k(benchmark::State& bench_state) {
    Bench bench;
    const trelvik::Json state = big_state(10000);
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        bench.push_snapshot(state);
        bench_state.ResumeTiming();
        bench.app->drain_backend_events();
    }
}
BENCHMARK(BM_ApplySnapshot10k)->Unit(benchmark::kMillisecond);

// The reader thread's work on the "snapshot" reply line: parse (UTF-8 checked on
// the way), reply.
void BM_ParseSnapshotLine10k(benchmark::State& bench_state) {
    std::string line = trelvik::Json{{"id", 7}, {"ok", true}, {"result", big_state(10000)}}.dump() + "\n";
    // As the reader holds it: with room behind for the parser.
    line.reserve(line.size() + wire::kLinePadding);
    for (auto _ : bench_state) {
        auto value = wire::parse_padded_line(line);
        if (!value) bench_state.SkipWithError("not parsed");
        auto reply = wire::interpret_line(std::move(*value));
        benchmark::DoNotOptimize(reply.result);
        // The App releases the state it replaces on a thread of its own.
        bench_state.PauseTiming();
        reply = {};
        bench_state.ResumeTiming();
    }
    bench_state.counters["line_MB"] = static_cast<double>(line.size()) / 1e6;
}
BENCHMARK(BM_ParseSnapshotLine10k)->Unit(benchmark::kMillisecond);

void BM_Frame10k(benchmark::State& bench_state) {
    bench::HeadlessToolkit toolkit;
    Bench bench;
    bench.apply_snapshot(big_state(10000));
    bench.app->nav.open(Page::Overview);
    for (auto _ : bench_state) bench::run_frame(*bench.app);
}
BENCHMARK(BM_Frame10k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvik
