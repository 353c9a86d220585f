// The backend's work for "snapshot", a "save-server" round trip (check, change,
// seal, atomic write with fsync) and "unlock" (scrypt at the shipped work factor, then
// opening the document), on a store of 10,000 servers, each with notes, credentials
// and reminders. Requests go through Backend::handle, as the loop sends them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "backend/records/records.hpp"
#include "backend/service/backend.hpp"
#include "backend/store/document.hpp"
#include "backend/store/store_cipher.hpp"

namespace trelvik::backend {
namespace {

constexpr int kServers = 10'000;
const char* kPass = "benchmark passphrase 1";

Json server_record(int i) {
  Json s = {{"id", to_text("srv-" + std::to_string(i))},
            {"name", to_text("server-" + std::to_string(i))},
            {"host", to_text("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250))},
            {"port", 22},
            {"user", "root"},
            {"protocol", "SSH"},
            {"keyId", ""},
            {"project", to_text("Kunde " + std::to_string(i % 40))},
            {"environment", "Produktion"},
            {"os", "Debian 12"},
            {"role", "Web"},
            {"purpose", "Shop-Frontend mit Zahlungsanbindung"},
            {"owner", "Team Betrieb"},
            {"network", "DMZ"},
            {"services", Json::array({"nginx", "php-fpm", "postgres"})},
            {"favorite", i % 17 == 0},
            {"archived", false},
            {"history", Json::array({Json{{"date", "2025-01-01"}, {"text", "Server angelegt"}}})},
            {"repositories", Json::array()}};
  Json notes = Json::array();
  for (int n = 0; n < 2; ++n)
    notes.push_back(Json{{"id", to_text("note-" + std::to_string(i) + "-" + std::to_string(n))},
                         {"title", "Wartungsfenster und Zugang"},
                         {"text", to_text(std::string(300, 'x'))},
                         {"date", "2025-02-03"},
                         {"archived", false},
                         {"attachments", Json::array()}});
  s["notes"] = std::move(notes);
  Json reminders = Json::array();
  for (int n = 0; n < 2; ++n)
    reminders.push_back(Json{{"id", to_text("rem-" + std::to_string(i) + "-" + std::to_string(n))},
                             {"title", "Sicherheitsupdates"},
                             {"kind", "maintenance"},
                             {"due", "2025-06-30"},
                             {"owner", "Team Betrieb"},
                             {"repeatDays", 30},
                             {"done", false}});
  s["reminders"] = std::move(reminders);
  return s;
}

// One store of 10,000 servers on disk, made once per process.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<StoreCipher> cipher = make_age_store_cipher();
  std::unique_ptr<Backend> backend;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvik-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    BackendConfig config;
    config.data_dir = dir;
    config.store.scrypt_log_n = 18;  // what a real store uses
    backend = std::make_unique<Backend>(config, *cipher, [](std::string_view) {});
    Store& store = backend->store();
    store.create(kPass);
    Json& doc = store.doc();
    for (int i = 0; i < kServers; ++i) {
      doc["servers"].push_back(server_record(i));
      doc["credentials"].push_back(Json{{"id", to_text("cred-" + std::to_string(i))},
                                        {"name", "root"},
                                        {"kind", "password"},
                                        {"serverId", to_text("srv-" + std::to_string(i))},
                                        {"username", "root"},
                                        {"repositoryId", ""},
                                        {"url", ""},
                                        {"secret", to_text("geheim-" + std::to_string(i))}});
    }
    store.commit({});
  }
  ~Fixture() {
    backend.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Snapshot(benchmark::State& state) {
  Backend& backend = *fixture().backend;
  Request request{1, "snapshot", Json::object()};
  std::size_t bytes = 0;
  for (auto _ : state) {
    JsonText reply = backend.handle(request);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

void BM_SaveServerRoundTrip(benchmark::State& state) {
  Backend& backend = *fixture().backend;
  int n = 0;
  for (auto _ : state) {
    Json server = server_record(n % kServers);
    server["purpose"] = to_text("Bearbeitet " + std::to_string(n++));
    Request request{1, "save-server",
                    Json{{"server", server}, {"contextId", "local"}, {"baseRevision", backend.store().revision()}}};
    JsonText reply = backend.handle(request);
    if (reply.find("\"ok\":true") == JsonText::npos) state.SkipWithError("save-server failed");
  }
}
BENCHMARK(BM_SaveServerRoundTrip)->Unit(benchmark::kMillisecond);

void BM_Unlock(benchmark::State& state) {
  Backend& backend = *fixture().backend;
  Request request{1, "unlock", Json{{"create", false}, {"password", kPass}}};
  for (auto _ : state) {
    JsonText reply = backend.handle(request);
    if (reply.find("\"ok\":true") == JsonText::npos) state.SkipWithError("unlock failed");
  }
}
BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace trelvik::backend

BENCHMARK_MAIN();
