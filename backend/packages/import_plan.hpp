#pragma once
// What importing a checked package (package.hpp) does to the store's document: the
// preview the application shows, and the import itself in one of three ways.
//
// A package server "exists" when the store has a server with its id. "copy" adds every
// package server as a new server with a fresh id; "skip" adds only those that do not
// exist; "replace" adds those and replaces the existing ones with the package's version,
// keeping the store's local access data for them ("keep", package access data whose id
// is new is added) or dropping it for the package's ("replace"). Records keep their
// package id unless the store already uses it. Keys are matched by fingerprint, so a
// key already in the store is used and never doubled.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"

namespace trelvik::backend::packages {

enum class ImportMode { Copy, Skip, Replace };
enum class CredentialMode { Keep, Replace };

// {"servers": [{"name"}], "keys", "privateKeys", "credentials", "notes", "attachments",
//  "replaceImpact": [{"name", "localNotes", "packageNotes", "localRepositories",
//  "packageRepositories", "localCredentials", "packageCredentials",
//  "additionalCredentials", "detachedCredentials"}]}
Json import_preview(const Json& doc, const Json& package);

// The ids of the package servers that exist in the store, in package order.
std::vector<Json> existing_server_ids(const Json& doc, const Json& package);

struct ImportOutcome {
    std::int64_t added = 0;  // new and replaced servers
    std::int64_t replaced = 0;
    std::int64_t skipped = 0;
    std::vector<std::string> touched;  // record keys of every record added, replaced or removed
};

// Changes `doc` in place; `today` dates the servers' history entry.
ImportOutcome apply_import(Json& doc, const Json& package, ImportMode mode, CredentialMode credentials,
                           std::string_view today);

}  // namespace trelvik::backend::packages
