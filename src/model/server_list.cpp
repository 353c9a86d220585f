/*
 * Works in three stages, each reading what the one before left: from_servers builds the sorted
 * entries and the id index, filter selects the visible entries, and rebuild_rows groups those into
 * rows. Entries are referred to by position throughout, so their order must not change once the
 * list is built. Since filter leaves the rows alone, rebuild_rows has to follow whenever filter
 * returns true, and also when the collapsed set changes.
 */
#include "model/server_list.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "model/json_helpers.hpp"
#include "model/search.hpp"
#include "model/natural_order.hpp"
#include "model/server_search.hpp"

namespace trelvik {

namespace {

// Members that are missing or of another type become empty text or false, so a "favorite" of 1 or
// "yes" does not make a favourite.
ServerEntry entry_of(const trelvik::Json& server) {
    const ServerMembers m = server_members(server);
    auto text = [](const trelvik::Json* member) {
        return member && member->is_string() ? member->get<std::string>() : std::string();
    };
    auto flag = [](const trelvik::Json* member) { return member && member->is_boolean() && member->get<bool>(); };
    ServerEntry entry;
    entry.id = text(m[MemberId]);
    entry.host = text(m[MemberHost]);
    entry.collection = text(m[MemberProject]);
    entry.environment = text(m[MemberEnvironment]);
    entry.name = text(m[MemberName]);
    entry.role = text(m[MemberRole]);
    entry.search = server_search_text(server, m);
    // Kept as long as the list lives, for every server: the room left over from growing
    // it (a quarter of it on average) is given back for the price of one copy.
    entry.search.shrink_to_fit();
    entry.favorite = flag(m[MemberFavorite]);
    entry.archived = flag(m[MemberArchived]);
    return entry;
}

// Natural order with the bytes as tie-break, so the order is total on distinct texts.
std::weak_ordering collection_order(std::string_view a, std::string_view b) {
    const std::weak_ordering natural = natural_cmp(a, b);
    if (natural != 0) return natural;
    // Reached when the natural order sees no difference: "Web" then comes before "web", because W
    // is 0x57 and w is 0x77.
    return a.compare(b) <=> 0;
}

bool contains_all(std::string_view text, const std::vector<std::string>& tokens) {
    for (const std::string& token : tokens)
        if (text.find(token) == std::string_view::npos) return false;
    return true;
}

}  // namespace

// from_servers expresses this same order through collection ranks instead of calling this
// function, so a change to the order has to be made in both places.
std::weak_ordering server_entry_order(const ServerEntry& a, const ServerEntry& b) {
    if (const std::weak_ordering c = collection_order(a.collection, b.collection); c != 0) return c;
    if (a.favorite != b.favorite) return a.favorite ? std::weak_ordering::less : std::weak_ordering::greater;
    return natural_cmp(a.name, b.name);
}

ServerIdIndex index_servers_by_id(const std::vector<ServerEntry>& entries) {
    ServerIdIndex index;
    index.reserve(entries.size());
    // Entries without a string id share the empty key, and the last of them holds it.
    for (std::uint64_t i = 0; i < entries.size(); ++i) index.insert_or_assign(entries[i].id, i);
    return index;
}

std::span<const trelvik::Json> state_servers(const trelvik::Json& state) { return json_array(state, "servers"); }

ServerList ServerList::from_servers(std::span<const trelvik::Json> servers) {
    ServerList none;
    return from_servers(servers, {}, none);
}

// Entries taken over are moved out of `before`, whose indices still point at the emptied places;
// it should not be used as a list afterwards.
ServerList ServerList::from_servers(std::span<const trelvik::Json> servers, std::span<const std::size_t> taken_from,
                                    ServerList& before) {
    ServerList list;
    list.source = servers.data();
    std::vector<ServerEntry> built;
    built.reserve(servers.size());
    // These views point into the strings of `built`. They stay valid because `built` has stopped
    // growing when they are gathered and its entries are moved out only after the last use.
    std::unordered_set<std::string_view> collection_names;
    std::unordered_set<std::string_view> environment_names;
    const bool reuse = before.entry_of_server.size() == before.entries.size() && !taken_from.empty();
    // For each place of the list before, the server now holding its entry.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    // Indexed by old directory place, not by server, so walking it later yields the entries taken
    // over in their old sorted order. With entry_of_server {1, 0} and taken_from {0, 1} it becomes
    // {1, 0}: server 1 comes first.
    std::vector<std::uint32_t> taker(reuse ? before.entries.size() : 0, kNone);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const std::size_t from = i < taken_from.size() ? taken_from[i] : std::size_t(-1);
        // An entry can be moved out just once. With taken_from {4, 4}, server 0 takes the entry
        // and server 1 builds its own instead of receiving an emptied one.
        if (reuse && from < before.entry_of_server.size() && taker[before.entry_of_server[from]] == kNone) {
            taker[before.entry_of_server[from]] = static_cast<std::uint32_t>(i);
            built.push_back(std::move(before.entries[before.entry_of_server[from]]));
        } else {
            built.push_back(entry_of(servers[i]));
        }
        if (built.back().archived) ++list.archived_count;
    }
    // Names are gathered once each; sorting the distinct names gives the same
    // list as sorting all of them and dropping the repeats.
    for (const ServerEntry& entry : built) {
        // The empty collection is kept, since its entries need a rank below and rank_of.at would
        // throw without one. Environments have no ranks, so empty ones are left out.
        collection_names.insert(entry.collection);
        if (!entry.environment.empty()) environment_names.insert(entry.environment);
    }
    list.collections.assign(collection_names.begin(), collection_names.end());
    std::sort(list.collections.begin(), list.collections.end(),
              [](const std::string& a, const std::string& b) { return collection_order(a, b) < 0; });
    list.environments.assign(environment_names.begin(), environment_names.end());
    std::sort(list.environments.begin(), list.environments.end());

    // The collections are already in order: an entry's rank in them stands in for
    // its collection, so the sort compares names only within a collection.
    std::unordered_map<std::string_view, std::uint32_t> rank_of;
    rank_of.reserve(list.collections.size());
    for (std::uint32_t r = 0; r < list.collections.size(); ++r) rank_of.emplace(list.collections[r], r);
    struct SortKey {
        std::uint32_t rank;
        bool favorite;
        std::string_view name;
        std::uint32_t index;
    };
    std::vector<SortKey> keys;
    keys.reserve(built.size());
    for (std::uint32_t i = 0; i < built.size(); ++i)
        keys.push_back({rank_of.at(built[i].collection), built[i].favorite, built[i].name, i});
    // Ties keep the servers' order: a total order, which the order before still holds
    // for the entries taken over unless servers of equal names swapped places.
    auto less = [](const SortKey& a, const SortKey& b) {
        // With the collections "Alpha" and "Beta" ranked 0 and 1, an ordinary server of Alpha
        // comes before a favourite of Beta: favourites lead only inside their own collection.
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.favorite != b.favorite) return a.favorite;
        if (const std::weak_ordering c = natural_cmp(a.name, b.name); c != 0) return c < 0;
        return a.index < b.index;
    };
    std::vector<SortKey> kept;
    kept.reserve(reuse ? keys.size() : 0);
    for (const std::uint32_t i : taker)
        if (i != kNone) kept.push_back(keys[i]);
    // Merging needs two sorted inputs. If equally named servers changed places, their indices now
    // run backwards, this check fails and everything is sorted afresh.
    if (!kept.empty() && std::is_sorted(kept.begin(), kept.end(), less)) {
        // Only the entries built anew are sorted, then merged into the order before.
        std::vector<SortKey> fresh;
        std::vector<bool> is_kept(keys.size());
        for (const SortKey& key : kept) is_kept[key.index] = true;
        for (const SortKey& key : keys)
            if (!is_kept[key.index]) fresh.push_back(key);
        std::sort(fresh.begin(), fresh.end(), less);
        // Every index is in exactly one of the two inputs, so the result fills `keys` exactly;
        // both inputs are copies, so overwriting `keys` does them no harm.
        std::merge(kept.begin(), kept.end(), fresh.begin(), fresh.end(), keys.begin(), less);
    } else {
        std::sort(keys.begin(), keys.end(), less);
    }
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    for (const SortKey& key : keys) order.push_back(key.index);
    list.entries.reserve(built.size());
    list.entry_of_server.resize(built.size());
    for (const std::uint32_t i : order) {
        // Records the inverse of `order`, reading the size before the push: order {2, 0, 1} gives
        // entry_of_server {1, 2, 0}.
        list.entry_of_server[i] = static_cast<std::uint32_t>(list.entries.size());
        list.entries.push_back(std::move(built[i]));
    }
    list.index_by_id = index_servers_by_id(list.entries);
    return list;
}

bool ServerList::filter(std::string_view search, const std::optional<std::string>& collection,
                        std::string_view environment, bool favorites_only, bool archive_view) {
    // The entries stay fixed after building, so equal parameters would select the same ones; false
    // tells the caller that `visible` still holds.
    if (filter_key && filter_key->search == search && filter_key->environment == environment &&
        filter_key->collection == collection && filter_key->favorites_only == favorites_only &&
        filter_key->archive_view == archive_view)
        return false;
    // The collection page's key names neither environment, favourites nor archive view, so it
    // could not notice a change in those by itself.
    collection_cache.key.reset();
    filter_key = FilterKey{std::string(search), std::string(environment), collection, favorites_only, archive_view};

    const std::vector<std::string> tokens = search_tokens(search);
    visible.clear();
    other_mode_matches = 0;
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        const ServerEntry& entry = entries[i];
        if (favorites_only && !entry.favorite) continue;
        if (!environment.empty() && entry.environment != environment) continue;
        if (collection && entry.collection != *collection) continue;
        if (!contains_all(entry.search, tokens)) continue;
        // The archive test comes last so that the counter covers entries that pass every other
        // filter. Outside the archive view, five matches with two archived give three visible and
        // a count of 2.
        if (entry.archived == archive_view) visible.push_back(i);
        else ++other_mode_matches;
    }
    return true;
}

void ServerList::rebuild_rows(const CollapsedSet& collapsed) {
    rows.clear();
    row_of_server.clear();
    row_of_collection.clear();
    std::size_t start = 0;
    while (start < visible.size()) {
        // A group is a run of neighbours with the same collection. This works because `visible`
        // ascends and the entries are sorted by collection; otherwise one collection would get
        // several headers.
        const std::string& name = entries[visible[start]].collection;
        std::size_t end = start + 1;
        while (end < visible.size() && entries[visible[end]].collection == name) ++end;

        const bool closed = !collapsed.empty() && collapsed.contains(name);
        const std::uint64_t header = rows.size();
        row_of_collection.insert_or_assign(name, header);
        // Suppose entries 0 and 1 are in A, entry 4 is in B, and B is collapsed. The rows are
        // header A (count 2), server 0, server 1 and header B (count 1), and the three servers map
        // to rows 1, 2 and 3.
        rows.push_back(ServerRow{ServerRowKind::Header, !closed, visible[start], end - start});
        for (std::size_t i = start; i < end; ++i) {
            const std::string& id = entries[visible[i]].id;
            if (closed) {
                row_of_server.insert_or_assign(id, header);
            } else {
                row_of_server.insert_or_assign(id, rows.size());
                rows.push_back(ServerRow{ServerRowKind::Server, true, visible[i], 0});
            }
        }
        start = end;
    }
}

// Searches the whole directory, including entries the filter hides. The pointer leads into
// `entries` and ends with them.
const ServerEntry* ServerList::find(std::string_view id) const {
    const auto found = index_by_id.find(id);
    return found == index_by_id.end() ? nullptr : &entries[found->second];
}

}  // namespace trelvik
