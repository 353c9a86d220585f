// A server package of 1,000 servers, each with two notes, a repository and two access
// data records, at the shipped scrypt work factor (18): exporting (collect, seal, write
// through the temporary file) and importing (read, open, check, preview, then the
// import as new entries into a store that holds 1,000 other servers, or replacing them
// all with the package's version).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "backend/packages/import_plan.hpp"
#include "backend/packages/package.hpp"
#include "backend/packages/package_file.hpp"
#include "backend/store/document.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik::backend::packages {
namespace {

// Also the distance between the two stores: the package holds servers 0 to 999, the receiving
// store of an import as new entries 1,000 to 1,999, so their ids do not meet.
constexpr int kServers = 1'000;
constexpr int kWorkFactor = 18;
const char* kPass = "benchmark passphrase 1";

Json server(int i) {
    std::string n = std::to_string(i);
    Json notes = Json::array();
    for (int k = 0; k < 2; ++k)
        notes.push_back(Json{{"id", to_text("note-" + n + "-" + std::to_string(k))},
                             {"title", "Wartungsfenster"},
                             {"text", to_text(std::string(300, 'x'))},
                             {"date", "2025-02-03"},
                             {"archived", false},
                             {"attachments", Json::array()}});
    return Json{{"id", to_text("srv-" + n)},
                {"name", to_text("server-" + n)},
                {"host", to_text("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250))},
                {"port", 22},
                {"user", "root"},
                {"protocol", "SSH"},
                {"keyId", ""},
                {"project", "Kunde"},
                {"environment", "Produktion"},
                {"services", Json::array({"nginx"})},
                {"favorite", false},
                {"archived", false},
                {"notes", std::move(notes)},
                {"reminders", Json::array()},
                {"history", Json::array()},
                {"repositories", Json::array({Json{{"id", to_text("repo-" + n)}, {"name", "deploy"}, {"keyId", ""}}})}};
}

// Holds the servers first to first + kServers - 1. The two credentials of each refer to it through
// serverId, so that id must be spelled as server() spells it.
Json store_with_servers(int first) {
    Json doc = new_document();
    for (int i = first; i < first + kServers; ++i) {
        doc["servers"].push_back(server(i));
        for (int k = 0; k < 2; ++k)
            doc["credentials"].push_back(Json{{"id", to_text("cred-" + std::to_string(i) + "-" + std::to_string(k))},
                                              {"name", "root"},
                                              {"kind", "password"},
                                              {"serverId", to_text("srv-" + std::to_string(i))},
                                              {"repositoryId", ""},
                                              {"secret", "geheim"}});
    }
    return doc;
}

// The members are made in this order: the folder and the source document exist before the
// constructor body collects the ids and writes the package. The folder, declared first, is removed
// last.
struct Fixture {
    test::TempDir dir;
    Json source = store_with_servers(0);
    std::vector<Json> ids;
    std::string file;

    Fixture() {
        for (const auto& s : source["servers"]) ids.push_back(s["id"]);
        file = dir / "fleet.qvserver";
        // The import benchmarks open this file, so it is written here once, with the same
        // passphrase they use, and does not depend on BM_Export having run.
        write_package(file, server_package(source, ids, true), kPass, kWorkFactor, {});
    }
};

// Built on the first call and shared by all benchmarks of the program. Each benchmark fetches it
// before its loop, so the sealing in the constructor is in no measurement. Users must leave
// source, ids and file as they are.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Export(benchmark::State& state) {
    Fixture& f = fixture();
    // A path of its own, so that exporting does not overwrite the package the import benchmarks
    // read.
    std::string path = f.dir / "export.qvserver";
    for (auto _ : state) write_package(path, server_package(f.source, f.ids, true), kPass, kWorkFactor, {});
    // Read after the loop, when the last iteration has left the finished file in place.
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportAsNew(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // A new receiving store for each iteration, so that no import meets the entries of the one
        // before it. Building it is kept out of the time by the pause.
        Json doc = store_with_servers(kServers);
        state.ResumeTiming();
        Json package = open_package(f.file, kPass);
        benchmark::DoNotOptimize(import_preview(doc, package));
        auto out = apply_import(doc, package, ImportMode::Copy, CredentialMode::Keep, "2026-01-01");
        benchmark::DoNotOptimize(out.added);
    }
}
BENCHMARK(BM_ImportAsNew)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportReplacingAll(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // The store starts as a copy of the package's own source, so every server id in the
        // package is already present and Replace has a counterpart for each. The copy also keeps
        // the shared fixture unchanged.
        Json doc = f.source;
        state.ResumeTiming();
        Json package = open_package(f.file, kPass);
        benchmark::DoNotOptimize(import_preview(doc, package));
        auto out = apply_import(doc, package, ImportMode::Replace, CredentialMode::Keep, "2026-01-01");
        benchmark::DoNotOptimize(out.replaced);
    }
}
BENCHMARK(BM_ImportReplacingAll)->Unit(benchmark::kMillisecond)->Iterations(5);

// The part the work factor does not set: the same import without scrypt.
void BM_PreviewAndApplyOnly(benchmark::State& state) {
    Fixture& f = fixture();
    // Taken straight from the source in memory and built once before the loop: no file is read and
    // nothing is opened, which leaves the preview and the import as the timed work.
    Json package = server_package(f.source, f.ids, true);
    for (auto _ : state) {
        state.PauseTiming();
        Json doc = store_with_servers(kServers);
        state.ResumeTiming();
        benchmark::DoNotOptimize(import_preview(doc, package));
        auto out = apply_import(doc, package, ImportMode::Copy, CredentialMode::Keep, "2026-01-01");
        benchmark::DoNotOptimize(out.added);
    }
}
BENCHMARK(BM_PreviewAndApplyOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace trelvik::backend::packages

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
