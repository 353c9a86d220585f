// What the store tests share: their passphrases, quick key derivation, and a store with
// two committed writes (so a previous document exists).
#pragma once

#include <filesystem>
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

// A store under kOld holding "eins" and "zwei", each added by a commit of its own.
inline void make_two_server_store(const std::filesystem::path& dir, StoreCipher& cipher) {
    Store store(StoreFiles(dir), cipher, fast());
    store.create(kOld);
    for (const char* name : {"eins", "zwei"}) {
        store.doc()["servers"].push_back(Json{{"id", name}, {"name", name}});
        store.commit({});
    }
}

}  // namespace trelvik::backend::store_fixture
