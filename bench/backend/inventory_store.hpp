// Creates the benchmark inventory as a store on disk: the store made with the given
// passphrase, then every server and credential of the shared fixture committed in one
// write (in the forms' shape with the change revision of every record, as their
// methods leave it), then as many single writes as asked for, which the journal holds
// until it is folded: mostly a server changed, every tenth one added, every fiftieth
// one removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/store/document.hpp"
#include "backend/store/record_cache.hpp"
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

inline void write_journal(Store& store, int writes) {
    for (int n = 0; n < writes; ++n) {
        Json& list = store.doc()["servers"];
        DocChange change;
        std::vector<std::string> touched;
        if (n % 10 == 9 || list.empty()) {
            Json server = bench::inventory_server(n);
            server["id"] = "srv-journal-" + std::to_string(n);
            touched.push_back(record_key("server", server["id"]));
            list.push_back(std::move(server));
            change.lists.insert("servers");
        } else if (n % 50 == 49) {
            list.erase(static_cast<std::size_t>(n * 13) % list.size());
            change.lists.insert("servers");
        } else {
            Json& server = list[static_cast<std::size_t>(n * 7) % list.size()];
            server["purpose"] = "Nachgetragen " + std::to_string(n);
            change.records.emplace("servers", record_cache_key(server["id"]));
            touched.push_back(record_key("server", server["id"]));
        }
        store.commit(touched, change);
    }
}

}  // namespace trelvik::backend
