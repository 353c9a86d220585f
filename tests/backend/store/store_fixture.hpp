// What the store tests share: their passphrases, quick key derivation, and a store with
// two committed writes (so a previous document exists).
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "backend/store/store.hpp"

namespace trelvik::backend::store_fixture {

inline const std::string kOld = "alte lange Passphrase";
inline const std::string kNew = "neue lange Passphrase";

// Cheap key derivation, and every commit checks the kept record texts against a fresh
// serialization.
inline StoreOptions fast() {
    StoreOptions options;
    options.scrypt_log_n = 10;
    options.check_record_texts = true;
    return options;
}

inline std::set<std::string> server_names(const Json& doc) {
    std::set<std::string> names;
    for (const auto& s : doc.at("servers")) names.insert(s.at("name").get<std::string>());
    return names;
}

// A change of the test's own, made through the store's named writes; returns what they named.
inline DocChange write(Store& store, const std::function<void(DocumentWriter&)>& change) {
    DocChange named;
    IdIndex ids;
    DocumentWriter writer = store.writer(named, ids);
    change(writer);
    return named;
}

// A server added to the document, not yet committed.
inline DocChange add_record(Store& store, Json server, const char* list = "servers") {
    return write(store, [&](DocumentWriter& w) { w.add(list, std::move(server)); });
}

// A store under kOld holding "eins" and "zwei", each added by a commit of its own.
inline void make_two_server_store(const std::filesystem::path& dir, StoreCipher& cipher) {
    Store store(StoreFiles(dir), cipher, fast());
    store.create(kOld);
    for (const char* name : {"eins", "zwei"}) {
        add_record(store, Json{{"id", name}, {"name", name}});
        store.commit({});
    }
}

}  // namespace trelvik::backend::store_fixture
