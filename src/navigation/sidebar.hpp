// The sidebar's server directory: header with the server count, the search
// field, the active/archive switch and filter menu, and the grouped list of
// collections and servers with its keyboard. The texts and the arrow-key walk
// are plain functions beside the drawing, so they are checked without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "servers/server_list.hpp"

namespace trelvik {

struct App;

struct SidebarState {
    std::string search;  // the field "server-search"
    std::optional<ServerList> server_list;  // dropped with every new state
    std::string synced_selection;           // the selection this panel saw last frame
    std::optional<std::pair<unsigned, std::string>> focused_row;  // (row widget id, server id)
    CollapsedSet collapsed;                  // while no search or filter is active
    CollapsedSet collapsed_while_filtering;  // emptied whenever the visible servers change
    float list_height = 0;
    bool focus_search_request = false;
    bool scroll_to_active = false;
    bool focus_active_row = false;
    float width = 280.0f;  // the user may drag it between 220 and 420 points
};

// Draws the panel content into the current window.
void sidebar_panel(App& app);

// --- the parameters every part of the panel derives from the App ------------

struct SidebarFilters {
    bool search_active = false;   // any search text, white space included
    bool filters_active = false;  // search, collection, environment or favourites
    int filter_count = 0;         // collection, environment, favourites; not the search
};
SidebarFilters sidebar_filters(const App& app);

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

// Refresh sequence of the list against the App's filters, building it first
// when none is held. True when the visible servers were recomputed.
bool refresh_server_list(App& app, ServerList& list);

// The App's list, built from the current state when none is held and refreshed
// against the filters: what the collection page draws from.
ServerList& refreshed_server_list(App& app);

// --- keyboard -----------------------------------------------------------------

enum class SelectionKey : std::uint8_t { Down, Up, Enter };

// The row the arrow keys or Enter select from `current` (a row index, none when
// no row is current); none when nothing is to be selected.
std::optional<std::uint64_t> selection_target(const ServerList& list, std::optional<std::uint64_t> current,
                                              SelectionKey key);

// Reads Down, Up or Enter (Enter only while the search field has focus) when
// the directory holds the keyboard, and selects the target's server. True when
// it selected one.
bool move_selection(SidebarState& sidebar, const ServerList& list, std::string& selected_server_id,
                    bool search_focused);

// --- row widgets ----------------------------------------------------------------

enum ServerRowFlags : unsigned {
    ServerRowMarked = 1u,
    ServerRowPlain = 2u,  // outside the sidebar: no tree lines, no focus ring, never marked
    ServerRowCompact = 1u << 8,
    ServerRowLastInGroup = 1u << 16,
};

struct RowResponse {
    bool clicked = false;
    bool focused = false;       // holds keyboard focus
    bool gained_focus = false;  // took it in this frame
    unsigned id = 0;            // the toolkit's widget id
};

// A full-width selectable of the given height; a 3-point accent bar at its left
// while selected. True on click.
bool fixed_width_selectable(bool selected, const char* label, float height);

// One server row; `str_id` is its widget id within the current id scope.
RowResponse server_row(const char* str_id, std::string_view name, std::string_view host, float height, bool favorite,
                       unsigned flags);

struct HeaderResponse {
    RowResponse toggle;
    RowResponse open;
};
HeaderResponse collection_header(const char* str_id, std::string_view collection, std::uint64_t count, bool expanded,
                                 float height, bool selected);

}  // namespace trelvik
