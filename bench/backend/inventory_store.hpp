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
    Json servers_list = Json::array(), credentials = Json::array();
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
        servers_list.push_back(std::move(server));
        credentials.push_back(std::move(credential));
    }
    DocChange change;
    IdIndex ids;
    DocumentWriter writer = store.writer(change, ids);
    writer.replace_section("servers", std::move(servers_list));
    writer.replace_section("credentials", std::move(credentials));
    store.commit(touched);
}

inline void write_journal(Store& store, int writes) {
    IdIndex ids;
    for (int n = 0; n < writes; ++n) {
        const Json& list = store.doc().at("servers");
        DocChange change;
        DocumentWriter writer = store.writer(change, ids);
        std::vector<std::string> touched;
        if (n % 10 == 9 || list.empty()) {
            Json server = bench::inventory_server(n);
            server["id"] = "srv-journal-" + std::to_string(n);
            touched.push_back(record_key("server", server["id"]));
            writer.add("servers", std::move(server));
        } else if (n % 50 == 49) {
            const Json id = list.at(static_cast<std::size_t>(n * 13) % list.size()).at("id");
            writer.drop("servers", id);
        } else {
            const Json id = list.at(static_cast<std::size_t>(n * 7) % list.size()).at("id");
            (*writer.change_record("servers", id))["purpose"] = "Nachgetragen " + std::to_string(n);
            touched.push_back(record_key("server", id));
        }
        store.commit(touched, change);
    }
}

}  // namespace trelvik::backend
