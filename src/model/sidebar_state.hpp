// The sidebar's server directory apart from drawing: its state between frames,
// the texts of its header and empty list, and the row the arrow keys or Enter
// select. Checked without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/server_list.hpp"

namespace trelvik {

struct SidebarState {
    std::string search;                                           // the field "server-search"
    std::optional<ServerList> server_list;                        // dropped with every new state
    std::string synced_selection;                                 // the selection this panel saw last frame
    std::optional<std::pair<unsigned, std::string>> focused_row;  // (row widget id, server id)
    CollapsedSet collapsed;                                       // while no search or filter is active
    CollapsedSet collapsed_while_filtering;                       // emptied whenever the visible servers change
    float list_height = 0;
    bool focus_search_request = false;
    bool scroll_to_active = false;
    bool focus_active_row = false;
    float width = 280.0f;  // the user may drag it between 220 and 420 points
};

struct SidebarFilters {
    bool search_active = false;   // any search text, white space included
    bool filters_active = false;  // search, collection, environment or favourites
    int filter_count = 0;         // collection, environment, favourites; not the search
};

// Servers in the shown view (active or archive).
std::uint64_t mode_count(const ServerList& list, bool archive_view);

// The second header line: "2 von 12 Servern", "1 aktiver Server", ...
std::string server_count_line(bool filters_active, std::uint64_t visible, std::uint64_t mode, bool archive_view);

// "Favoriten · Sammlung X · Umgebung Y"; empty without filters.
std::string active_filter_text(bool favorites_only, const std::optional<std::string>& collection,
                               std::string_view environment);

// What an empty list says instead of rows.
std::string empty_list_text(const ServerList& list, bool archive_view);

// "Ohne Sammlung" for the empty name.
std::string collection_display_name(std::string_view name);

// --- keyboard -----------------------------------------------------------------

enum class SelectionKey : std::uint8_t { Down, Up, Enter };

// The row the arrow keys or Enter select from `current` (a row index, none when
// no row is current); none when nothing is to be selected.
std::optional<std::uint64_t> selection_target(const ServerList& list, std::optional<std::uint64_t> current,
                                              SelectionKey key);

// The server a key selects: from the focused row (`row_focused`) or else from
// the selected server. Marks the directory to scroll to it and, for Enter or a
// key on a row, to give the row the keyboard. None when nothing is to be selected.
std::optional<std::string> select_by_key(SidebarState& sidebar, const ServerList& list,
                                         const std::string& selected_server_id, bool row_focused, bool search_focused,
                                         SelectionKey key);

}  // namespace trelvik
