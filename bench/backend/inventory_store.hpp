// Creates the benchmark inventory as a store on disk: the store made with the given
// passphrase, then every server and credential of the shared fixture committed in one
// write (in the forms' shape with the change revision of every record, as their
// methods leave it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/store/document.hpp"
#include "backend/store/store.hpp"
#include "bench/fixture/inventory.hpp"

namespace trelvik::backend {

inline void fill_inventory(Store& store, std::string_view passphrase, int servers = bench::kInventoryServers,
                           bench::InventoryShape shape = bench::InventoryShape::Bare) {
    store.create(passphrase);
    Json& doc = store.doc();
    std::vector<std::string> touched;
    for (int i = 0; i < servers; ++i) {
        Json server = bench::inventory_server(i, servers, shape);
        Json credential = bench::inventory_credential(i);
        if (shape == bench::InventoryShape::Forms) {
            touched.push_back(record_key("server", server["id"]));
            for (const auto& note : server["notes"]) touched.push_back(record_key("note", note["id"]));
            for (const auto& reminder : server["reminders"]) touched.push_back(record_key("reminder", reminder["id"]));
            touched.push_back(record_key("credential", credential["id"]));
        }
        doc["servers"].push_back(std::move(server));
        doc["credentials"].push_back(std::move(credential));
    }
    store.commit(touched);
}

}  // namespace trelvik::backend
