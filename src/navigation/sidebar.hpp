// The sidebar's server directory: header with the server count, the search
// field, the active/archive switch and filter menu, and the grouped list of
// collections and servers with its keyboard. Its state, texts and arrow-key walk
// are in model/sidebar_state.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/server_list.hpp"
#include "model/sidebar_state.hpp"

namespace trelvik {

struct App;

// Draws the panel content into the current window.
void sidebar_panel(App& app);

// --- keyboard -----------------------------------------------------------------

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
