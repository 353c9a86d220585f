#pragma once
// The tables, in the one form both engines accept. Documents are age files in Base64;
// tokens and invitation secrets are kept only as their SHA-256.
#include <string_view>

namespace trelvik::team {

inline constexpr std::string_view kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS stores (id TEXT PRIMARY KEY, name TEXT NOT NULL, revision BIGINT NOT NULL, "
    "document TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS members (store TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL, "
    "role TEXT NOT NULL, recipient TEXT NOT NULL, PRIMARY KEY (store, id))",
    "CREATE TABLE IF NOT EXISTS invitations (store TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL, "
    "role TEXT NOT NULL, recipient TEXT NOT NULL, secret_hash TEXT NOT NULL, expires BIGINT NOT NULL, "
    "PRIMARY KEY (store, id))",
    "CREATE TABLE IF NOT EXISTS sessions (token_hash TEXT PRIMARY KEY, store TEXT NOT NULL, member TEXT NOT NULL, "
    "expires BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS leases (token_hash TEXT PRIMARY KEY, store TEXT NOT NULL, member TEXT NOT NULL, "
    "expires BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS operations (store TEXT NOT NULL, id TEXT NOT NULL, revision BIGINT NOT NULL, "
    "PRIMARY KEY (store, id))",
};

}  // namespace trelvik::team
