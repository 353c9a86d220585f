// The command palette's modal: title, search field, result list and footer.
#pragma once

#include <cstddef>
#include <optional>

#include "model/command_palette.hpp"

namespace trelvik {

class PageContext;

struct PaletteFrame {
    std::optional<CommandTarget> chosen;
    bool close_requested = false;
};
// `up`, `down` and `enter`: those keys were pressed this frame (the frame has
// taken them out of the input already).
PaletteFrame command_palette(PageContext app, bool up, bool down, bool enter);

// Layout in toolkit points.
float palette_width(float content_width);
float palette_row_height(float list_width);
float palette_list_height(float content_height, float row_pitch, std::size_t results);
// The scroll offset that puts the selected row in the middle of the list.
float palette_scroll_for(std::size_t selected, float row_pitch, float list_height, float row_height);
// The palette's top edge: centred as if the list were as tall as it may get.
float palette_top(float viewport_top, float content_height, float frame_height, float line_height, float item_spacing);
// The selection after the arrow keys.
std::size_t palette_selection(std::size_t selected, std::size_t results, bool up, bool down);

}  // namespace trelvik
