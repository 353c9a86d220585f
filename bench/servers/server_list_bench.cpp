/*
 * Times the server list at 10,000 servers: applying a snapshot through the App and rebuilding,
 * rebuilding alone, and filtering by a search text. The first two both end in refresh(), so the
 * gap between them is roughly what draining the snapshot's events costs. Each list is declared
 * outside its timing loop, so later passes work on one that is already filled.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "../app/bench_services.hpp"
#include "model/server_list.hpp"

namespace trelvik {
namespace {

using bench::big_state;

// What the sidebar does in the first frame after a new state: build, filter, group.
void refresh(ServerList& list, const trelvik::Json& state) {
    list = ServerList::from_servers(state_servers(state));
    list.filter("", std::nullopt, "", false, false);
    list.rebuild_rows({});
}

// The budget: the App applies a 10,000-server snapshot and the list is rebuilt.
void BM_ApplySnapshotAndRebuild10k(benchmark::State& bench_state) {
    bench::BenchApp bench;
    App& app = *bench.app;
    const trelvik::Json state = big_state(10000);
    ServerList list;
    for (auto _ : bench_state) {
        // Pushing the snapshot stays off the clock.
        bench_state.PauseTiming();
        bench.push_snapshot(state);
        bench_state.ResumeTiming();
        app.drain_backend_events();
        refresh(list, app.state());
    }
}
BENCHMARK(BM_ApplySnapshotAndRebuild10k)->Unit(benchmark::kMillisecond);

void BM_Rebuild10k(benchmark::State& bench_state) {
    const trelvik::Json state = big_state(10000);
    ServerList list;
    for (auto _ : bench_state) refresh(list, state);
}
BENCHMARK(BM_Rebuild10k)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke10k(benchmark::State& bench_state) {
    ServerList list = ServerList::from_servers(state_servers(big_state(10000)));
    bool flip = false;
    for (auto _ : bench_state) {
        // Two texts alternate, so no pass repeats the filter of the pass before it.
        flip = !flip;
        list.filter(flip ? "kunde 3" : "kunde 3 prod", std::nullopt, "", false, false);
        list.rebuild_rows({});
    }
}
BENCHMARK(BM_SearchKeystroke10k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvik
