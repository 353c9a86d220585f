// How long sorting and folding the texts of 10,000 servers takes: the share of a
// list rebuild (budget: 30 ms for a 10,000-server snapshot) that these pieces cost.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/search.hpp"
#include "model/natural_order.hpp"

namespace {

// Builds texts such as "web-Frankfurt-0", "db-Frankfurt-7919" and "Cache-Frankfurt-5838" for a
// count of 10,000. Since 7919 is prime and does not divide that count, each number comes up once
// and out of order. The product i * 7919 fits an int up to i of about 271,000.
std::vector<std::string> server_names(int count, bool umlauts) {
    static const char* const roles[] = {"web", "db", "Cache", "mail", "Backup", "proxy"};
    static const char* const places[] = {"Frankfurt", "berlin", "München", "Köln", "Zürich", "hamburg"};
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string name = roles[i % 6];
        name += "-";
        // Without umlauts only indexes 0 and 5 are picked, Frankfurt and hamburg, so every name
        // stays pure ASCII.
        name += umlauts ? places[(i / 6) % 6] : places[((i / 6) % 2) * 5];
        name += "-" + std::to_string((i * 7919) % count);
        names.push_back(std::move(name));
    }
    return names;
}

void sort_names(benchmark::State& state, bool umlauts) {
    const auto names = server_names(static_cast<int>(state.range(0)), umlauts);
    for (auto _ : state) {
        // Each round sorts a fresh copy, since a second sort of the same vector would meet sorted
        // input. The copying is part of the measured time.
        auto copy = names;
        std::stable_sort(copy.begin(), copy.end(), trelvik::natural_less);
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_NaturalSortAscii(benchmark::State& state) { sort_names(state, false); }
void BM_NaturalSortUmlauts(benchmark::State& state) { sort_names(state, true); }

void BM_FoldSearchTexts(benchmark::State& state) {
    auto names = server_names(static_cast<int>(state.range(0)), true);
    // Lengthened once, before the loop, so that only the folding is timed.
    for (auto& n : names) n += " 10.20.30.40 root@10.20.30.40:22 nginx postgres Produktion Team Süd";
    for (auto _ : state) {
        for (const auto& n : names) benchmark::DoNotOptimize(trelvik::normalize_search_text(n));
    }
}

}  // namespace

BENCHMARK(BM_NaturalSortAscii)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalSortUmlauts)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldSearchTexts)->Arg(10000)->Unit(benchmark::kMillisecond);
