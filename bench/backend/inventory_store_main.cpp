// bench-inventory-store DIR PASSPHRASE: writes the benchmark inventory as a store into
// DIR, for benchmarks that run the real backend program on it. The work factor of the
// passphrase is the shipped one unless TRELVIK_SCRYPT_LOG_N says otherwise.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "backend/service/backend.hpp"
#include "backend/store/store_cipher.hpp"
#include "bench/backend/inventory_store.hpp"

int main(int argc, char** argv) {
    using namespace trelvik::backend;
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench-inventory-store DIR PASSPHRASE\n");
        return 2;
    }
    try {
        auto cipher = make_age_store_cipher();
        StoreOptions options;
        if (const char* log_n = std::getenv("TRELVIK_SCRYPT_LOG_N")) options.scrypt_log_n = std::atoi(log_n);
        Store store(StoreFiles(argv[1]), *cipher, options);
        fill_inventory(store, argv[2]);
        store.lock();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-inventory-store: %s\n", e.what());
        return 1;
    }
    return 0;
}
