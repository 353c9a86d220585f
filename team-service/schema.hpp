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
    "expires BIGINT NOT NULL, answered BIGINT NOT NULL DEFAULT 1)",
    "CREATE TABLE IF NOT EXISTS leases (token_hash TEXT PRIMARY KEY, store TEXT NOT NULL, member TEXT NOT NULL, "
    "expires BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS operations (store TEXT NOT NULL, id TEXT NOT NULL, revision BIGINT NOT NULL, "
    "PRIMARY KEY (store, id))",
    // One key is one member of a store. A database from before this index may hold
    // several rows for one key (PostgreSQL let concurrent joins of one invitation all
    // pass): the oldest-named row (smallest id) stays, the others go with their sessions
    // and leases (their holder logs in again as the remaining member), then the index
    // holds it. All in the one schema transaction: a failure changes nothing.
    "DELETE FROM sessions WHERE EXISTS (SELECT 1 FROM members m, members k WHERE m.store = sessions.store AND "
    "m.id = sessions.member AND k.store = m.store AND k.recipient = m.recipient AND k.id < m.id)",
    "DELETE FROM leases WHERE EXISTS (SELECT 1 FROM members m, members k WHERE m.store = leases.store AND "
    "m.id = leases.member AND k.store = m.store AND k.recipient = m.recipient AND k.id < m.id)",
    "DELETE FROM members WHERE EXISTS (SELECT 1 FROM members k WHERE k.store = members.store AND "
    "k.recipient = members.recipient AND k.id < members.id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS members_one_per_key ON members (store, recipient)",
};

// Whether a session was ever used (0 for a challenge no request has answered yet). A
// database from before it gets the column with every existing session counted as used;
// each engine adds it in its own words, SQLite knowing no "IF NOT EXISTS" for a column.
inline constexpr std::string_view kSessionsAnsweredColumn = "answered BIGINT NOT NULL DEFAULT 1";

}  // namespace trelvik::team
