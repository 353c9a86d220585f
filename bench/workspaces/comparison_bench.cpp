// The comparison view of a shared store whose draft changed 1,000 entries with 500
// conflicting fields, paged as the backend pages it (24 entries, 16 conflicts): one
// whole frame of each list, and a page reply applied and drawn.
#include <benchmark/benchmark.h>

#include "../app/bench_services.hpp"

namespace trelvik {
namespace {

using json = trelvik::Json;

// Totals the page reports to the view; a page itself carries at most 24 entries and 16 conflicts.
constexpr int kEntries = 1000;
constexpr int kConflicts = 500;

// The kind of value follows i modulo 4: object, long text, null, short text. With i = 1 and side
// "mine" it is 301 times x followed by "mine", 305 characters.
json side_value(int i, const char* side) {
    if (i % 4 == 0) return {{"host", "10.0." + std::to_string(i) + ".1"}, {"port", 5900 + i}, {"side", side}};
    if (i % 4 == 1) return std::string(300 + i % 200, 'x') + side;  // a longer text
    if (i % 4 == 2) return nullptr;
    return std::string("db-") + std::to_string(i) + "-" + side;
}

// The three sides take i, i + 1 and i + 2, so they differ in kind within one record: for i = 0 an
// object, a long text and null. Adding 100000 keeps the number in the key at six digits.
json record(const std::string& prefix, int i) {
    return {{"key", prefix + std::to_string(100000 + i)},
            {"collection", i % 3 ? "servers" : "credentials"},
            {"title", "Server " + std::to_string(i)},
            {"field", i % 2 ? "host" : "notes[2].text"},
            {"hidden", i % 7 == 0},
            {"before", side_value(i, "before")},
            {"mine", side_value(i + 1, "mine")},
            {"theirs", side_value(i + 2, "theirs")},
            {"valueInfo", {{"mine", {{"truncated", i % 5 == 0}}}}}};
}

// One page of the comparison as "team-compare" and "team-comparison-page" return it.
json comparison_page(int entry_offset, int conflict_offset) {
    json page = {{"comparisonId", "bench-comparison"}, {"entries", json::array()},
                 {"entryOffset", entry_offset},        {"entriesTotal", kEntries},
                 {"conflicts", json::array()},         {"conflictOffset", conflict_offset},
                 {"conflictsTotal", kConflicts}};
    // The bound is clamped to the total, so a page near the end is shorter: conflicts from offset
    // 496 give 4 records, not 16.
    for (int i = entry_offset; i < std::min(entry_offset + 24, kEntries); ++i)
        page["entries"].push_back(record("e", i));
    for (int i = conflict_offset; i < std::min(conflict_offset + 16, kConflicts); ++i)
        page["conflicts"].push_back(record("k", i));
    return page;
}

struct ComparisonBench {
    bench::BenchApp bench;
    // The snapshot goes in first, because the state changed below is taken from it. The choices
    // cover 250 even-numbered conflicts, most of them outside the loaded page, and their keys must
    // be built as record() builds them with prefix "k".
    ComparisonBench(bool entries) {
        bench.apply_snapshot(bench::big_state(100));
        trelvik::Json state = bench.app->state();
        state["context"] = {{"id", "p1"},    {"shared", true},           {"role", "admin"},
                            {"revision", 3}, {"connection", "conflict"}, {"pending", "write"}};
        bench.app->apply_workspace_state(std::move(state));
        bench.app->nav.open(Page::Workspaces);
        bench.app->team.comparison.comparison = comparison_page(0, 0);
        bench.app->team.show_changed_entries(entries);
        // Half of all conflicts decided so far.
        for (int i = 0; i < kConflicts; i += 2)
            bench.app->team.comparison.choices["k" + std::to_string(100000 + i)] = "mine";
    }
    void frame() { bench::run_frame(*bench.app); }
};

// One frame is drawn before the loop, so work done only on the first draw is not measured. The
// toolkit is declared first and therefore outlives the app.
void run_frames(benchmark::State& state, bool entries) {
    bench::HeadlessToolkit toolkit;
    ComparisonBench b(entries);
    b.frame();
    for (auto _ : state) b.frame();
}

void BM_ComparisonConflictsFrame(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_ComparisonConflictsFrame)->Unit(benchmark::kMicrosecond);

void BM_ComparisonEntriesFrame(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_ComparisonEntriesFrame)->Unit(benchmark::kMicrosecond);

// "Weitere Seite" answered: the reply is applied and the next page drawn.
void BM_ComparisonPageReplyAndFrame(benchmark::State& state) {
    bench::HeadlessToolkit toolkit;
    ComparisonBench b(false);
    b.frame();
    int offset = 0;
    for (auto _ : state) {
        // Building the reply is kept out of the measured time; only applying it and drawing count.
        state.PauseTiming();
        // Wraps without returning to 0 at once: 496 is followed by 12, since 512 % 500 = 12. The
        // offsets repeat after 125 replies.
        offset = (offset + 16) % kConflicts;
        BackendEvent e;
        e.route.generation = b.bench.app->conn.generation;
        e.method = "team-comparison-page";
        e.ok = true;
        e.result = comparison_page(0, offset);
        b.bench.waiting.push_back(std::move(e));
        state.ResumeTiming();
        // Must come before the frame, or the frame would draw the previous page.
        b.bench.app->drain_backend_events();
        b.frame();
    }
}
BENCHMARK(BM_ComparisonPageReplyAndFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trelvik
