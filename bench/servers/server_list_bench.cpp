#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "../app/bench_services.hpp"
#include "servers/server_list.hpp"

namespace trelvik {
namespace {

using bench::NoClipboard;
using bench::Queue;
using bench::StillClock;

nlohmann::json big_state(int servers) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < servers; ++i) {
        list.push_back({{"id", "srv-" + std::to_string(i)},
                        {"name", "Server" + std::to_string((i * 7919) % servers)},
                        {"host", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                        {"user", "admin"},
                        {"port", 22},
                        {"project", "Kunde " + std::to_string(i % 40)},
                        {"environment", i % 2 ? "prod" : "test"},
                        {"favorite", i % 17 == 0},
                        {"services", {"ssh", "http"}},
                        {"notes", nlohmann::json::array({{{"id", "n1"}, {"title", "Wartung"}, {"text", "Neustart"}}})},
                        {"archived", i % 10 == 0}});
    }
    return {{"context", {{"id", "local"}, {"revision", 1}}}, {"servers", std::move(list)}};
}

// What the sidebar does in the first frame after a new state: build, filter, group.
void refresh(ServerList& list, const nlohmann::json& state) {
    list = ServerList::from_servers(state_servers(state));
    list.filter("", std::nullopt, "", false, false);
    list.rebuild_rows({});
}

// The budget: the App applies a 10,000-server snapshot and the list is rebuilt.
void BM_ApplySnapshotAndRebuild10k(benchmark::State& bench_state) {
    std::vector<BackendEvent> waiting;
    StillClock clock;
    AppServices services;
    services.clock = &clock;
    services.spawn_backend = [&waiting]() -> SpawnResult {
        return std::unique_ptr<BackendConnection>(std::make_unique<Queue>(&waiting));
    };
    App app(std::move(services));
    const nlohmann::json state = big_state(10000);
    ServerList list;
    for (auto _ : bench_state) {
        bench_state.PauseTiming();
        BackendEvent e;
        e.route.generation = app.generation;
        e.method = "snapshot";
        e.ok = true;
        e.result = state;
        waiting.push_back(std::move(e));
        bench_state.ResumeTiming();
        app.drain_backend_events();
        refresh(list, app.state);
    }
}
BENCHMARK(BM_ApplySnapshotAndRebuild10k)->Unit(benchmark::kMillisecond);

void BM_Rebuild10k(benchmark::State& bench_state) {
    const nlohmann::json state = big_state(10000);
    ServerList list;
    for (auto _ : bench_state) refresh(list, state);
}
BENCHMARK(BM_Rebuild10k)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke10k(benchmark::State& bench_state) {
    ServerList list = ServerList::from_servers(state_servers(big_state(10000)));
    bool flip = false;
    for (auto _ : bench_state) {
        flip = !flip;
        list.filter(flip ? "kunde 3" : "kunde 3 prod", std::nullopt, "", false, false);
        list.rebuild_rows({});
    }
}
BENCHMARK(BM_SearchKeystroke10k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvik
