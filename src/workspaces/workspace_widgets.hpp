// The small pieces every screen of the workspaces page is drawn from: the
// per-record action button, texts in the page's styles, and a row that wraps.
// Each labelled piece records itself in the access tree.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "look/theme.hpp"

namespace trelvik {

// A plain button whose identity is `key`, not its label: it sits in the scope
// ("workspace-action", key), so two "Öffnen" buttons of two profiles never
// share hover or press state. Recorded in the access tree under `key`.
bool action_button(std::string_view key, std::string_view label);

// A button without a frame until it is hovered.
bool frameless_button(std::string_view label);

// Accent text that acts like a link; underlined while hovered.
bool link_button(std::string_view label);

// Buttons of one row placed from the right edge leftwards; the first call is
// the rightmost item.
class RightToLeftRow {
public:
    RightToLeftRow();
    // Reserves `width` left of the previous item and moves the cursor there.
    void place(float width);
    float button_width(std::string_view label) const;

private:
    float right_, top_;
    bool first_ = true;
};

void strong_text(std::string_view text);
void weak_text(std::string_view text, bool wrap = false);
void small_text(std::string_view text, bool wrap = true);
void coloured_strong_text(std::string_view text, Rgb colour);

// Places items left to right; an item that does not fit starts a new row.
class WrapRow {
public:
    // Call before an item of `width`.
    void place(float width);
    void place_button(std::string_view label);
    void place_text(std::string_view text, TextStyle style = TextStyle::Body);

private:
    bool first_ = true;
};

}  // namespace trelvik
