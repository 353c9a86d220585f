// The backend's work for "snapshot", a "save-server" round trip (check, change, one
// journal record sealed, appended and synced), the same write when it meets a compaction,
// and "unlock" (scrypt at the shipped work
// factor, then opening the document and replaying its journal), on a store of 10,000
// servers (TRELVIK_BENCH_SERVERS for another size), each with notes, credentials and
// reminders: "bare" as written in one go, "forms" as their forms leave them (every record
// with its change revision), "journal" the forms' store with 999 single writes in its
// journal (one short of its folding). Requests go through Backend::handle, as the loop
// sends them. "unlock" reports its median wall time as a multiple of scrypt's alone on
// the same key file, run before each unlock (vs_scrypt).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "backend/records/records.hpp"
#include "backend/service/backend.hpp"
#include "backend/store/document.hpp"
#include "backend/store/store_cipher.hpp"
#include "bench/backend/backend_program.hpp"
#include "bench/backend/inventory_store.hpp"
#include "bench/fixture/inventory.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik::backend {
namespace {

// The size of the store: 10,000 servers, or TRELVIK_BENCH_SERVERS (1000, 30000, ...) to
// see how each step grows with the store.
int server_count() {
    static const int count = [] {
        const char* v = std::getenv("TRELVIK_BENCH_SERVERS");
        int n = v != nullptr ? std::atoi(v) : 0;
        return n > 0 ? n : bench::kInventoryServers;
    }();
    return count;
}
const char* kPass = "benchmark passphrase 1";

using bench::InventoryShape;

// One store of 10,000 servers on disk per shape, made once per process.
struct Fixture {
    test::TempDir dir;
    std::unique_ptr<StoreCipher> cipher = make_age_store_cipher();
    std::unique_ptr<Backend> backend;

    explicit Fixture(InventoryShape shape, int journal_writes = 0) {
        BackendConfig config;
        config.data_dir = dir.path();
        config.store.scrypt_log_n = 18;           // what a real store uses
        config.store.check_record_texts = false;  // measures what a shipped build does
        backend = std::make_unique<Backend>(config, *cipher, [](std::string_view) {});
        fill_inventory(backend->store(), kPass, server_count(), shape);
        write_journal(backend->store(), journal_writes);
    }
    ~Fixture() { backend.reset(); }  // before its folder goes
};

Fixture& fixture(InventoryShape shape) {
    if (shape == InventoryShape::Bare) {
        static Fixture bare(InventoryShape::Bare);
        return bare;
    }
    static Fixture forms(InventoryShape::Forms);
    return forms;
}

// The forms' store whose journal holds as many writes as it does just before it is folded.
Fixture& journal_fixture() {
    static Fixture journal(InventoryShape::Forms, static_cast<int>(StoreOptions{}.compact_records) - 1);
    return journal;
}

double median_of(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs.empty() ? 0 : runs[runs.size() / 2];
}

// One whole record as its edit form sends it back.
Json edited_server(int n, InventoryShape shape, std::string_view purpose) {
    Json server = bench::inventory_server(n % server_count(), server_count(), shape);
    server["purpose"] = to_text(std::string(purpose) + " " + std::to_string(n));
    return server;
}

void BM_Snapshot(benchmark::State& state, InventoryShape shape) {
    Backend& backend = *fixture(shape).backend;
    Request request{1, "snapshot", Json::object()};
    std::size_t bytes = 0;
    for (auto _ : state) {
        JsonText reply = backend.handle(request);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
        // As the service loop does once the line is written: wiped, its block serves the next state.
        secure::wipe_used(reply);
        backend.recycle_reply(std::move(reply));
    }
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK_CAPTURE(BM_Snapshot, bare, InventoryShape::Bare)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Snapshot, forms, InventoryShape::Forms)->Unit(benchmark::kMillisecond);

void BM_SaveServerRoundTrip(benchmark::State& state, InventoryShape shape) {
    Backend& backend = *fixture(shape).backend;
    int n = 0;
    for (auto _ : state) {
        Json server = edited_server(n++, shape, "Bearbeitet");
        Request request{1, "save-server",
                        Json{{"server", server}, {"contextId", "local"}, {"baseRevision", backend.store().revision()}}};
        JsonText reply = backend.handle(request);
        if (reply.find("\"ok\":true") == JsonText::npos) state.SkipWithError("save-server failed");
    }
}
BENCHMARK_CAPTURE(BM_SaveServerRoundTrip, bare, InventoryShape::Bare)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveServerRoundTrip, forms, InventoryShape::Forms)->Unit(benchmark::kMillisecond);

// Folding the journal into a new whole file (done between requests, off the write path).
void BM_Compaction(benchmark::State& state) {
    const InventoryShape shape = InventoryShape::Bare;
    Backend& backend = *fixture(shape).backend;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Json server = edited_server(n++, shape, "Verdichtet");
        Request request{1, "save-server",
                        Json{{"server", server}, {"contextId", "local"}, {"baseRevision", backend.store().revision()}}};
        backend.handle(request);
        state.ResumeTiming();
        auto guard = backend.store().files().lock();
        backend.store().compact();
    }
}
BENCHMARK(BM_Compaction)->Unit(benchmark::kMillisecond)->Iterations(5);

// A write that meets a compaction, beside a plain write (BM_SaveServerRoundTrip) in the
// same run. Each round first writes once, so that there is a journal to fold.
//   InFront     the compaction whole on the worker, then the write: what such a write
//               waited for while compactions ran between requests
//   Beside      the snapshot taken on the worker, then the write while the rest runs on
//               the compaction's thread
//   AtSwitch    the compaction's part done; the switch-over, then the write
// Each figure is the time from the write's arrival to its reply; one round per repetition
// (their median is the figure).
bool save(Backend& backend, const Json& server) {
    Request request{1, "save-server",
                    Json{{"server", server}, {"contextId", "local"}, {"baseRevision", backend.store().revision()}}};
    return backend.handle(request).find("\"ok\":true") != JsonText::npos;
}

enum class Meets { InFront, Beside, AtSwitch };

void BM_WriteMeetingCompaction(benchmark::State& state, Meets meets) {
    const InventoryShape shape = InventoryShape::Bare;
    Backend& backend = *fixture(shape).backend;
    Store& store = backend.store();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!save(backend, edited_server(n++, shape, "Vor dem Verdichten "))) state.SkipWithError("save-server failed");
        Json server = edited_server(n++, shape, "Beim Verdichten ");
        if (meets == Meets::AtSwitch) {
            {
                auto guard = store.files().lock();
                store.start_compaction();
            }
            // Outside the files' lock, as the worker is between requests.
            while (!store.compaction_ready()) std::this_thread::yield();
        }
        state.ResumeTiming();
        {
            auto guard = store.files().lock();
            if (meets == Meets::InFront) store.compact();
            if (meets == Meets::Beside) store.start_compaction();
            if (meets == Meets::AtSwitch) store.finish_compaction();
        }
        const bool saved = save(backend, server);
        state.PauseTiming();
        if (!saved) state.SkipWithError("save-server failed");
        if (meets == Meets::Beside) {
            auto guard = store.files().lock();
            store.finish_compaction();
        }
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_WriteMeetingCompaction, InFront, Meets::InFront)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);
BENCHMARK_CAPTURE(BM_WriteMeetingCompaction, Beside, Meets::Beside)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);
BENCHMARK_CAPTURE(BM_WriteMeetingCompaction, AtSwitch, Meets::AtSwitch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);

// Wall and CPU time (all threads of the process) of one call, in milliseconds.
struct Took {
    double wall = 0, cpu = 0;
};
double cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
template <class F>
Took took(F&& work) {
    const double cpu = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            cpu_ms() - cpu};
}

// scrypt alone on this store's key file, the same work as the first step of "unlock".
Took scrypt_alone(Fixture& f) {
    auto wrapped = f.backend->store().files().read(Store::kKeyFile);
    if (!wrapped) return {};
    return took([&] { benchmark::DoNotOptimize(f.cipher->unwrap(*wrapped, kPass, 22)); });
}

// Each round runs scrypt alone right before the unlock, so that both meet the same load
// on a shared machine; vs_scrypt is the ratio of their median wall times, cpu_vs_scrypt
// that of their CPU times (the unlock's parse threads included).
void BM_Unlock(benchmark::State& state, Fixture& (*make)()) {
    Fixture& f = make();
    Backend& backend = *f.backend;
    Request request{1, "unlock", Json{{"create", false}, {"password", kPass}}};
    std::vector<double> unlocks, scrypts, unlock_cpu, scrypt_cpu;
    for (auto _ : state) {
        // From a locked store, as the user meets it.
        state.PauseTiming();
        backend.handle(Request{2, "lock", Json::object()});
        const Took floor = scrypt_alone(f);
        scrypts.push_back(floor.wall);
        scrypt_cpu.push_back(floor.cpu);
        state.ResumeTiming();
        JsonText reply;
        const Took unlock = took([&] { reply = backend.handle(request); });
        unlocks.push_back(unlock.wall);
        unlock_cpu.push_back(unlock.cpu);
        if (reply.find("\"ok\":true") == JsonText::npos) state.SkipWithError("unlock failed");
    }
    state.counters["scrypt_ms"] = median_of(scrypts);
    state.counters["vs_scrypt"] = median_of(unlocks) / median_of(scrypts);
    state.counters["cpu_vs_scrypt"] = median_of(unlock_cpu) / median_of(scrypt_cpu);
}
// The floor of "unlock": scrypt alone at the same work factor, on the same key file.
void BM_ScryptAlone(benchmark::State& state) {
    Fixture& f = fixture(InventoryShape::Bare);
    for (auto _ : state)
        if (scrypt_alone(f).wall == 0) state.SkipWithError("no key file");
}
BENCHMARK(BM_ScryptAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_CAPTURE(BM_Unlock, bare, []() -> Fixture& { return fixture(InventoryShape::Bare); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Unlock, forms, []() -> Fixture& { return fixture(InventoryShape::Forms); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Unlock, journal, journal_fixture)->Unit(benchmark::kMillisecond)->Iterations(5);

Program& unlocked(Program& p) {
    if (p.call(R"({"args":{"create":false,"password":"benchmark passphrase 1"},"id":1,"method":"unlock"})") == 0)
        std::abort();
    return p;
}

Program& program(InventoryShape shape) {
    if (shape == InventoryShape::Bare) {
        static Program& bare = unlocked(*new Program(fixture(shape).dir.path()));
        return bare;
    }
    static Program& forms = unlocked(*new Program(fixture(shape).dir.path()));
    return forms;
}

void BM_ProcessSnapshot(benchmark::State& state, InventoryShape shape) {
    Program& p = program(shape);
    for (auto _ : state)
        if (p.call(R"({"args":{},"id":2,"method":"snapshot"})") == 0) state.SkipWithError("snapshot failed");
}
BENCHMARK_CAPTURE(BM_ProcessSnapshot, bare, InventoryShape::Bare)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcessSnapshot, forms, InventoryShape::Forms)->Unit(benchmark::kMillisecond);

void BM_ProcessSaveServer(benchmark::State& state, InventoryShape shape) {
    Program& p = program(shape);
    // The revision moves on with every write; favour a record write that any base accepts.
    int n = 0;
    for (auto _ : state) {
        Json server = edited_server(n++, shape, "Über die Leitung");
        Json request = {{"args", {{"server", server}, {"contextId", "local"}, {"baseRevision", 1'000'000}}},
                        {"id", 3},
                        {"method", "save-server"}};
        if (p.call(dump(request)) == 0) state.SkipWithError("save-server failed");
    }
}
BENCHMARK_CAPTURE(BM_ProcessSaveServer, bare, InventoryShape::Bare)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcessSaveServer, forms, InventoryShape::Forms)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelvik::backend

BENCHMARK_MAIN();
