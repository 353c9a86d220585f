// The server directory: the state's `servers` copied once into small entries,
// sorted into directory order, then filtered and grouped by collection. The
// sidebar and the collection page share one instance; the App drops it when a
// new state arrives, and it never writes anything back.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/json/json.hpp"

#include "model/seeded_hash.hpp"

namespace trelvik {

struct ServerEntry {
    std::string id;
    std::string host;
    std::string collection;  // the record's "project"; empty: no collection
    std::string environment;
    std::string name;
    std::string role;
    std::string search;  // server_search_text of the whole record
    bool favorite = false;
    bool archived = false;
    bool operator==(const ServerEntry&) const = default;
};

enum class ServerRowKind : std::uint8_t { Header, Server };

struct ServerRow {
    ServerRowKind kind = ServerRowKind::Server;
    bool expanded = true;     // headers: false while the collection is collapsed
    std::uint64_t entry = 0;  // servers: the entry; headers: the group's first visible entry
    std::uint64_t count = 0;  // headers: visible entries of the group
    bool operator==(const ServerRow&) const = default;
};

// The parameters of the last filter run, compared byte for byte.
struct FilterKey {
    std::string search;  // raw, as typed
    std::string environment;
    std::optional<std::string> collection;  // none: all; empty: servers without collection
    bool favorites_only = false;
    bool archive_view = false;
    bool operator==(const FilterKey&) const = default;
};

// The collection page's rows live with the list so that they go when it goes.
enum class CollectionSort : std::uint8_t { Name = 0, Host = 1, Environment = 2, Session = 3 };

struct CollectionKey {
    std::string collection;
    std::string search;
    bool only_open_sessions = false;
    bool descending = false;
    CollectionSort sort = CollectionSort::Name;
    std::optional<std::string> ssh_server;
    std::optional<std::string> vnc_server;
    bool operator==(const CollectionKey&) const = default;
};

struct CollectionCache {
    std::optional<std::uint64_t> selected;
    std::vector<std::uint64_t> rows;
    std::optional<CollectionKey> key;  // none forces a rebuild
    std::uint64_t total = 0;
    std::optional<unsigned> focused_widget;
    bool focus_selected = false;
};

using ServerIdIndex = std::unordered_map<std::string, std::uint64_t, SeededStringHash, std::equal_to<>>;
using CollapsedSet = std::set<std::string, std::less<>>;

struct ServerList {
    CollectionCache collection_cache;
    std::vector<ServerEntry> entries;       // directory order
    std::vector<std::string> collections;   // natural order, "" when some server has none
    std::vector<std::string> environments;  // byte order, non-empty only
    std::vector<std::uint64_t> visible;     // entry indices, ascending
    std::vector<ServerRow> rows;
    std::optional<FilterKey> filter_key;
    ServerIdIndex row_of_server;      // a collapsed group's servers map to its header
    ServerIdIndex row_of_collection;  // group name to its header row
    ServerIdIndex index_by_id;        // the later entry wins on a duplicate id
    std::uint64_t other_mode_matches = 0;
    std::uint64_t archived_count = 0;
    // The servers it was built from (their first element), and the entry of each.
    const void* source = nullptr;
    std::vector<std::uint32_t> entry_of_server;

    static ServerList from_servers(std::span<const trelvik::Json> servers);
    // Whether the list was built from these very servers (the same elements, in place).
    bool built_from(std::span<const trelvik::Json> servers) const {
        return source == servers.data() && entries.size() == servers.size();
    }
    // The same, taking over the entries of `before` where `taken_from` says that a server
    // is the very record (same text) that `before` was built from at that place; an entry
    // depends on its record alone. Npos or a place out of range: built anew.
    static ServerList from_servers(std::span<const trelvik::Json> servers, std::span<const std::size_t> taken_from,
                                   ServerList& before);

    // Recomputes `visible` when a parameter differs from the last run; true when
    // it did.
    bool filter(std::string_view search, const std::optional<std::string>& collection, std::string_view environment,
                bool favorites_only, bool archive_view);

    void rebuild_rows(const CollapsedSet& collapsed);

    const ServerEntry* find(std::string_view id) const;
};

// The elements of the state's `servers`, or none when it is not an array.
std::span<const trelvik::Json> state_servers(const trelvik::Json& state);

// Directory order: collection naturally, then by bytes so that collections that
// differ only in case stay apart; favourites first; then the name naturally.
std::weak_ordering server_entry_order(const ServerEntry& a, const ServerEntry& b);

ServerIdIndex index_servers_by_id(const std::vector<ServerEntry>& entries);

}  // namespace trelvik
