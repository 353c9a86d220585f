/*
 * Turns the shared server list into the table's rows, which are indices into list.entries rather
 * than copies. collection_rows compares a key made of the view and the live sessions with the
 * cached one; when they differ it resets selection and focus, counts, filters list.visible and
 * sorts. The key holds neither the list nor archive_view, so a change in those alone causes no
 * rebuild; that takes a cache without a key.
 */
#include "model/collection_rows.hpp"

#include <algorithm>

#include "model/natural_order.hpp"
#include "model/search.hpp"

namespace trelvik {

std::string_view collection_sort_label(CollectionSort sort) {
    switch (sort) {
        case CollectionSort::Name: return "Name";
        case CollectionSort::Host: return "Host";
        case CollectionSort::Environment: return "Umgebung";
        case CollectionSort::Session: return "Sitzung";
    }
    // Reached only by a value outside the enumerators.
    return "Name";
}

std::string_view direction_label(bool descending) { return descending ? "absteigend" : "aufsteigend"; }

std::string session_label(const ServerEntry& entry, const LiveSessionServers& live) {
    // The optional is tested before it is read, so a session that is not connected matches no
    // entry, not even one with an empty id.
    const bool ssh = live.ssh && *live.ssh == entry.id;
    const bool vnc = live.vnc && *live.vnc == entry.id;
    if (ssh && vnc) return "SSH + VNC";
    if (ssh) return "SSH";
    if (vnc) return "VNC";
    return {};
}

bool collection_filter(const ServerEntry& entry, const CollectionView& view, const LiveSessionServers& live,
                       const std::vector<std::string>& tokens) {
    if (entry.collection != view.collection) return false;
    if (view.only_open_sessions && !(live.ssh && *live.ssh == entry.id) && !(live.vnc && *live.vnc == entry.id))
        return false;
    // Tokens match anywhere in the search text. With no tokens all_of is true, so an empty search
    // keeps whatever passed the two tests above.
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](const std::string& token) { return entry.search.find(token) != std::string::npos; });
}

namespace {

// The sort key of an entry, borrowed where the entry holds it.
std::string_view sort_key(CollectionSort sort, const ServerEntry& entry, const std::string& session) {
    // The returned view borrows from entry or session, so both must outlive its use. The {} that
    // collection_rows passes lives until its comparison ends and is not read there, because
    // sorting by session takes the other branch.
    switch (sort) {
        case CollectionSort::Name: return entry.name;
        case CollectionSort::Host: return entry.host;
        case CollectionSort::Environment: return entry.environment;
        case CollectionSort::Session: return session;
    }
    return entry.name;
}

// The sort key naturally (reversed alone when descending), then the name
// naturally, then the id by bytes.
bool ordered(const ServerEntry& a, std::string_view key_a, const ServerEntry& b, std::string_view key_b,
             bool descending) {
    // Descending by environment puts "prod" before "dev", yet within "prod" the names still run
    // upwards. When the key is the name itself, a tie here is also a tie below and the id decides.
    std::weak_ordering k = natural_cmp(key_a, key_b);
    if (k != 0) return descending ? k > 0 : k < 0;
    k = natural_cmp(a.name, b.name);
    if (k != 0) return k < 0;
    return a.id < b.id;
}

}  // namespace

bool collection_rows(CollectionCache& cache, const CollectionView& view, const ServerList& list, bool archive_view,
                     const LiveSessionServers& live) {
    CollectionKey key{view.collection, view.search, view.only_open_sessions, view.descending, view.sort,
                      live.ssh,        live.vnc};
    if (cache.key && *cache.key == key) return false;
    cache.key = std::move(key);
    // Selection and focus belong to the old rows; kept, they could point at another server or past
    // the end.
    cache.selected.reset();
    cache.focused_widget.reset();
    cache.focus_selected = false;
    cache.total =
        static_cast<std::uint64_t>(std::count_if(list.entries.begin(), list.entries.end(), [&](const auto& e) {
            // Search and session filter are left out on purpose of the count: this is the 12 in "3
            // von 12 Servern".
            return e.collection == view.collection && e.archived == archive_view;
        }));

    const std::vector<std::string> tokens = search_tokens(view.search);
    cache.rows.clear();
    // The archive state is not tested here; visible must already reflect it.
    for (const std::uint64_t i : list.visible)
        if (collection_filter(list.entries[i], view, live, tokens)) cache.rows.push_back(i);

    // Session labels are computed once per row, not once per comparison.
    if (view.sort == CollectionSort::Session) {
        std::vector<std::pair<std::string, std::uint64_t>> keyed;
        keyed.reserve(cache.rows.size());
        for (const std::uint64_t i : cache.rows) keyed.emplace_back(session_label(list.entries[i], live), i);
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            return ordered(list.entries[a.second], a.first, list.entries[b.second], b.first, view.descending);
        });
        // keyed has one element per row, so the sorted indices can overwrite the rows in place.
        for (std::size_t n = 0; n < keyed.size(); ++n) cache.rows[n] = keyed[n].second;
    } else {
        std::stable_sort(cache.rows.begin(), cache.rows.end(), [&](std::uint64_t a, std::uint64_t b) {
            const ServerEntry& x = list.entries[a];
            const ServerEntry& y = list.entries[b];
            return ordered(x, sort_key(view.sort, x, {}), y, sort_key(view.sort, y, {}), view.descending);
        });
    }
    return true;
}

std::string collection_count_text(std::uint64_t rows, std::uint64_t total, bool archive_view) {
    std::string text = rows == total ? std::to_string(total) + " Server"
                                     : std::to_string(rows) + " von " + std::to_string(total) + " Servern";
    if (archive_view) text += " im Archiv";
    return text;
}

std::string collection_row_label(const ServerEntry& entry, std::string_view session) {
    return entry.name + ", Host " + entry.host + ", Umgebung " + entry.environment + ", Sitzung " +
           std::string(session.empty() ? std::string_view("keine offen") : session);
}

std::optional<std::uint64_t> next_selected_row(std::optional<std::uint64_t> selected, std::uint64_t rows, RowKey key) {
    // Must come first: with no rows, rows - 1 would wrap to a huge index.
    if (rows == 0) return selected;
    switch (key) {
        // The walk stops at both ends: with 5 rows, Down on 4 stays on 4 and Up on 0 stays on 0.
        // Without a selection, Down starts at row 0 and Up at row 4.
        case RowKey::Down: return selected ? std::min(*selected + 1, rows - 1) : 0;
        case RowKey::Up: return selected ? (*selected == 0 ? 0 : *selected - 1) : rows - 1;
        case RowKey::Enter: return selected ? *selected : 0;
    }
    return selected;
}

}  // namespace trelvik
