// The collection page's table apart from drawing: which servers of the shared
// server list it shows, in which order, and when the cached rows must be built
// again. The rows live in the list's collection cache, so they go with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/server_list.hpp"
#include "model/view_state.hpp"

namespace trelvik {

// The server ids of the connected SSH and VNC sessions (none while a session is
// opening or closed).
struct LiveSessionServers {
    std::optional<std::string> ssh;
    std::optional<std::string> vnc;
};

// "Name", "Host", "Umgebung", "Sitzung".
std::string_view collection_sort_label(CollectionSort sort);
// "aufsteigend" or "absteigend".
std::string_view direction_label(bool descending);

// "SSH + VNC", "SSH", "VNC" or the empty text.
std::string session_label(const ServerEntry& entry, const LiveSessionServers& live);

// The entry is in the view's collection, has an open session when only those
// are asked for, and holds every token in its search text.
bool collection_filter(const ServerEntry& entry, const CollectionView& view, const LiveSessionServers& live,
                       const std::vector<std::string>& tokens);

// Builds the rows again when the key differs from the view and sessions; true
// when it did. The list must be filtered already (its `visible` entries).
bool collection_rows(CollectionCache& cache, const CollectionView& view, const ServerList& list, bool archive_view,
                     const LiveSessionServers& live);

// "{} Server" or "{} von {} Servern", with " im Archiv" in the archive view.
std::string collection_count_text(std::uint64_t rows, std::uint64_t total, bool archive_view);

// The row's hover text and accessible label: "{}, Host {}, Umgebung {}, Sitzung {}".
std::string collection_row_label(const ServerEntry& entry, std::string_view session);

// The keyboard's walk over the rows: the selected row after Down, Up or Enter.
enum class RowKey : std::uint8_t { Down, Up, Enter };
std::optional<std::uint64_t> next_selected_row(std::optional<std::uint64_t> selected, std::uint64_t rows, RowKey key);

}  // namespace trelvik
