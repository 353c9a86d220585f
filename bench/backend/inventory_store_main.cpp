// bench-inventory-store DIR PASSPHRASE [SERVERS [bare|forms [WRITES]]]: writes the
// benchmark inventory (10,000 servers unless SERVERS says otherwise, in the bare shape
// unless "forms" is given, followed by WRITES single writes in its journal, none by
// default) as a store into DIR, for benchmarks that run the real backend program on it. The work factor of the
// passphrase is the shipped one unless TRELVIK_SCRYPT_LOG_N says otherwise.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "backend/service/backend.hpp"
#include "backend/store/store_cipher.hpp"
#include "bench/backend/inventory_store.hpp"

int main(int argc, char** argv) {
    using namespace trelvik::backend;
    const std::string_view shape_name = argc >= 5 ? argv[4] : "bare";
    const int writes = argc == 6 ? std::atoi(argv[5]) : 0;
    if (argc < 3 || argc > 6 || (shape_name != "bare" && shape_name != "forms") || writes < 0) {
        std::fprintf(stderr, "usage: bench-inventory-store DIR PASSPHRASE [SERVERS [bare|forms [WRITES]]]\n");
        return 2;
    }
    const auto shape =
        shape_name == "forms" ? trelvik::bench::InventoryShape::Forms : trelvik::bench::InventoryShape::Bare;
    const int servers = argc >= 4 ? std::atoi(argv[3]) : trelvik::bench::kInventoryServers;
    if (servers < 0) {
        std::fprintf(stderr, "bench-inventory-store: SERVERS must be 0 or more\n");
        return 2;
    }
    try {
        auto cipher = make_age_store_cipher();
        StoreOptions options;
        options.check_record_texts = false;
        if (const char* log_n = std::getenv("TRELVIK_SCRYPT_LOG_N")) options.scrypt_log_n = std::atoi(log_n);
        Store store(StoreFiles(argv[1]), *cipher, options);
        fill_inventory(store, argv[2], servers, shape);
        write_journal(store, writes);
        store.lock();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-inventory-store: %s\n", e.what());
        return 1;
    }
    return 0;
}
