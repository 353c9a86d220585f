#include <benchmark/benchmark.h>

#include <string>

#include "app/app.hpp"
#include "app/server_directory.hpp"
#include "bench_services.hpp"
#include "model/collection_rows.hpp"

namespace trelvik {
namespace {

// 10,000 servers in one collection, names and hosts out of order.
trelvik::Json one_collection(int servers) {
    trelvik::Json state = bench::big_state(servers);
    for (auto& server : state["servers"]) {
        server["project"] = "Kunden";
        server["archived"] = false;
    }
    return state;
}

struct Rows {
    ServerList list = ServerList::from_servers(state_servers(one_collection(10000)));
    CollectionView view;
    LiveSessionServers live{std::string("srv-17"), std::nullopt};
    Rows() {
        list.filter("", std::nullopt, "", false, false);
        view.collection = "Kunden";
        collection_rows(list.collection_cache, view, list, false, live);
    }
};

// Each iteration sorts by another column (and direction), so every call rebuilds.
void BM_CollectionResort10k(benchmark::State& state) {
    Rows rows;
    int step = 0;
    for (auto _ : state) {
        rows.view.sort = static_cast<CollectionSort>(step % 4);
        rows.view.descending = (step / 4) % 2 == 1;
        ++step;
        benchmark::DoNotOptimize(collection_rows(rows.list.collection_cache, rows.view, rows.list, false, rows.live));
    }
}
BENCHMARK(BM_CollectionResort10k)->Unit(benchmark::kMillisecond);

// Typing into the page's search: each iteration another query, sorted by host.
void BM_CollectionRefilter10k(benchmark::State& state) {
    Rows rows;
    rows.view.sort = CollectionSort::Host;
    const char* queries[] = {"10.0.1", "server1", "prod", "10.0", "admin@10.0.3"};
    int step = 0;
    for (auto _ : state) {
        rows.view.search = queries[step++ % 5];
        benchmark::DoNotOptimize(collection_rows(rows.list.collection_cache, rows.view, rows.list, false, rows.live));
    }
}
BENCHMARK(BM_CollectionRefilter10k)->Unit(benchmark::kMillisecond);

// A frame of the collection page with its rows cached: the key comparison, the
// header, the toolbar and the rows in view.
void BM_CollectionFrame10k(benchmark::State& bench_state) {
    bench::HeadlessToolkit toolkit;
    bench::BenchApp bench;
    bench.apply_snapshot(one_collection(10000));
    bench.app->nav.open(Page::Collection);
    bench.app->views.collection_view.collection = "Kunden";
    for (int warm = 0; warm < 3; ++warm) bench::run_frame(*bench.app);
    for (auto _ : bench_state) bench::run_frame(*bench.app);
}
BENCHMARK(BM_CollectionFrame10k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvik
