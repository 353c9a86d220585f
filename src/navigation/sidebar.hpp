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
#include "look/server_row.hpp"

namespace trelvik {

class PageContext;

// Draws the panel content into the current window.
void sidebar_panel(PageContext app);

// --- keyboard -----------------------------------------------------------------

// Reads Down, Up or Enter (Enter only while the search field has focus) when
// the directory holds the keyboard, and returns the target's server, if any.
std::optional<std::string> move_selection(SidebarState& sidebar, const ServerList& list,
                                          const std::string& selected_server_id, bool search_focused);

// --- row widgets ----------------------------------------------------------------

struct HeaderResponse {
    RowResponse toggle;
    RowResponse open;
};
HeaderResponse collection_header(const char* str_id, std::string_view collection, std::uint64_t count, bool expanded,
                                 float height, bool selected);

}  // namespace trelvik
