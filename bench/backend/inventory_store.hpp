// Creates the benchmark inventory as a store on disk: the store made with the given
// passphrase, then every server and credential of the shared fixture committed in one
// write.
#pragma once

#include <string_view>

#include "backend/store/store.hpp"
#include "bench/fixture/inventory.hpp"

namespace trelvik::backend {

inline void fill_inventory(Store& store, std::string_view passphrase, int servers = bench::kInventoryServers) {
    store.create(passphrase);
    Json& doc = store.doc();
    for (int i = 0; i < servers; ++i) {
        doc["servers"].push_back(bench::inventory_server(i, servers));
        doc["credentials"].push_back(bench::inventory_credential(i));
    }
    store.commit({});
}

}  // namespace trelvik::backend
