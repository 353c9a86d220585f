// The server row of the sidebar's directory, also shown in the start page's
// quick access, and the pieces every list row of the pages uses: the row's
// response with its keyboard focus, and taking a key press out of the frame.
#pragma once

#include <string_view>

#include <imgui.h>

namespace trelvik {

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

// The response of the item drawn last.
RowResponse response_of_last_item(bool clicked);

// Takes one press of the toolkit key out of this frame's input, so that no other
// widget sees it.
bool take_key(ImGuiKey key);

// A full-width selectable of the given height; a 3-point accent bar at its left
// while selected. True on click.
bool fixed_width_selectable(bool selected, const char* label, float height);

// One server row; `str_id` is its widget id within the current id scope.
RowResponse server_row(const char* str_id, std::string_view name, std::string_view host, float height, bool favorite,
                       unsigned flags);

}  // namespace trelvik
