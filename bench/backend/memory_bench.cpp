// Resident size of the backend program on the inventory store: 1,000, 10,000 and
// 30,000 servers (or the sizes given), in the bare shape and in the forms' shape (one
// note, one reminder and one credential per server, every record with its change
// revision). Each store gets a program of its own, whose resident size is read
// after "unlock", after five "save-server" and a "snapshot", and after enough writes
// for the journal to be folded into a new whole file and a "snapshot"; last its peak.
//   bench-backend-memory [SERVERS...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/records/records.hpp"
#include "backend/service/backend.hpp"
#include "backend/store/store_cipher.hpp"
#include "bench/backend/backend_program.hpp"
#include "bench/backend/inventory_store.hpp"
#include "bench/startup/proc_figures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::backend {
namespace {

constexpr const char* kPass = "benchmark passphrase 1";

long peak_kib(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::string_view(line).starts_with("VmHWM:")) kib = std::atol(line + 6);
    std::fclose(f);
    return kib;
}

double mb(long kib) { return static_cast<double>(kib) / 1024.0; }

bool save(Program& program, int n, int servers, bench::InventoryShape shape) {
    Json server = bench::inventory_server(n % servers, servers, shape);
    server["purpose"] = "Bearbeitet " + std::to_string(n);
    Json request = {{"args", {{"server", server}, {"contextId", "local"}, {"baseRevision", 1'000'000'000}}},
                    {"id", 3},
                    {"method", "save-server"}};
    return program.call(plain(dump(request))) != 0;
}

// The resident size once the worker is done with the last reply: it releases a state's
// block right after writing it, so a request in the worker's turn (one that fails at
// once) is answered only after that.
long resident_after_reply(Program& program) {
    program.call(R"({"args":{"id":"kein-server"},"id":5,"method":"export-server"})");
    return bench::proc_figures(program.pid()).resident_kib;
}

void measure(int servers, bench::InventoryShape shape) {
    test::TempDir dir;
    {
        auto cipher = make_age_store_cipher();
        StoreOptions options;
        if (const char* log_n = std::getenv("TRELVIK_SCRYPT_LOG_N")) options.scrypt_log_n = std::atoi(log_n);
        Store store(StoreFiles(dir.path()), *cipher, options);
        fill_inventory(store, kPass, servers, shape);
        store.lock();
    }
    Program program(dir.path());
    if (program.call(R"({"args":{"create":false,"password":"benchmark passphrase 1"},"id":1,"method":"unlock"})") == 0)
        std::abort();
    const long unlocked = resident_after_reply(program);
    int n = 0;
    for (; n < 5; ++n)
        if (!save(program, n, servers, shape)) std::abort();
    if (program.call(R"({"args":{},"id":2,"method":"snapshot"})") == 0) std::abort();
    const long written = resident_after_reply(program);
    // Writes until the journal is folded: it then starts afresh, far below its threshold.
    const auto journal = dir.path() / "vault.journal";
    for (; n < static_cast<int>(StoreOptions{}.compact_records) + 5; ++n)
        if (!save(program, n, servers, shape)) std::abort();
    const bool folded = test::wait_until(
        test::deadline_in(std::chrono::seconds(120)),
        [&] {
            if (std::filesystem::file_size(journal) <= (1u << 20)) return true;
            // A request lets the worker switch over between requests.
            program.call(R"({"args":{},"id":4,"method":"status"})");
            return false;
        },
        std::chrono::milliseconds(50));
    if (program.call(R"({"args":{},"id":2,"method":"snapshot"})") == 0) std::abort();
    const long compacted = resident_after_reply(program);
    std::printf("%8d  %-5s  %10.1f  %14.1f  %15.1f%s  %8.1f\n", servers,
                shape == bench::InventoryShape::Bare ? "bare" : "forms", mb(unlocked), mb(written), mb(compacted),
                folded ? " " : "?", mb(peak_kib(program.pid())));
    std::fflush(stdout);
}

}  // namespace
}  // namespace trelvik::backend

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1'000, 10'000, 30'000};
    std::printf("Resident size of Trelvik.Backend in MB (? after compacted: the journal was not folded in time)\n");
    std::printf("%8s  %-5s  %10s  %14s  %16s  %8s\n", "servers", "shape", "unlocked", "5 saves+snap", "compacted+snap",
                "peak");
    for (int servers : sizes)
        for (auto shape : {trelvik::bench::InventoryShape::Bare, trelvik::bench::InventoryShape::Forms})
            trelvik::backend::measure(servers, shape);
    return 0;
}
