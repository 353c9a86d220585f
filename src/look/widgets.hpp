// The small shared widgets that give every page the same look. They keep no state:
// each call draws one thing into the current window from its arguments and the
// installed look (theme.hpp) and returns the toolkit's response (true on click).
// Every labelled widget also records itself in the access tree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>
#include "lib/json/json.hpp"

#include "look/icons.hpp"

namespace trelvik {

// A heading in the medium family at 20 points, for section titles of cards and pages.
void section_heading(const char* text);

// A page's title in the heading style. `beside_buttons`: buttons follow on the
// same line, and the title sits on their text line.
void page_heading(std::string_view text, bool beside_buttons = false);

// A button in the button text style. A zero height is the height a framed widget
// has in the current style (the density's widget height), whatever the button font.
bool themed_button(const char* label, ImVec2 size = ImVec2(0, 0));
// The width themed_button gives `label` (its visible part) at its natural size, for
// rows that place buttons before drawing them.
float themed_button_width(std::string_view label);
// A themed button that opens a menu: `label` (which may carry an "##" id) with the
// drop-down mark every menu button shows.
bool menu_button(const char* label);
// The same without vertical padding, for buttons inside a line of text.
bool themed_small_button(const char* label);

// A combo box whose frame shows the hover and press borders; an open combo keeps
// its resting border. Returns true while its list is open (then call ImGui::EndCombo).
bool begin_themed_combo(const char* id, const char* preview, ImGuiComboFlags flags = 0);

// A check box at its own size: the toolkit's default padding around the body line,
// not the density's widget height, which is meant for buttons and text fields.
bool themed_checkbox(const char* label, bool* value);

// The border of a framed widget by its state: hovered "1, muted", pressed or being
// edited "2, accent"; a resting widget keeps the style's own 1-point border
// (width 0: nothing to paint over it).
struct StateBorder {
    ImU32 colour = 0;
    float width = 0;
};
StateBorder state_border_for(bool hovered, bool active);
// Paints that border over the last item (or over `min`..`max`). Widgets drawn
// without a frame border (the call-to-action button) get none.
void paint_state_border();
void paint_state_border(ImVec2 min, ImVec2 max);

// The call-to-action button: blue fill (#0F6CBD, hovered #115EA3, pressed
// #0C3B5E), white text, no border, at least `min_size` (0 for no minimum).
// Disabled when the surrounding scope is.
bool primary_button(const char* label, ImVec2 min_size = ImVec2(0, 0));
// primary_button with no minimum size, disabled unless `enabled`.
bool enabled_primary_button(bool enabled, const char* label);

// A tab or segment button: accent text and a 2-point underline when selected, muted
// text otherwise; its frame shows only while hovered. When `width_limited` and the
// text does not fit `width`, the button is exactly width x 28 and the text is cut
// with "…". `access_label` replaces the label for the access tree.
bool tab_button(bool selected, const char* label, bool width_limited = false, float width = 0,
                const char* access_label = nullptr);

// A full-width navigation row of the given height: the icon, then the text. Its
// frame shows while hovered or selected; selected rows get an accent bar at the left.
bool nav_link_button(bool selected, NavIconVariant icon, const char* label, float height);

// Shows the modal dialog `id` this frame (framed, dimmed background of the current
// theme); `width` > 0 fixes its width. When it returns true, add the content and
// call end_themed_modal. A dialog that is no longer shown is simply not begun.
// `top` >= 0 keeps the dialog's top edge at that height instead of centring it, for
// a dialog whose height changes while the user types into it.
bool begin_themed_modal(const char* id, float width = 0, float top = -1);
void end_themed_modal();

// The first row of the selected server's header: a 44 x 44 tile with the server
// icon, then the title column the caller draws.
void server_title_block(const trelvik::Json& server, const std::function<void(const trelvik::Json&)>& title_column);

// Paints one line of text (not a widget) into a list row: cut with "…" to the
// rectangle's width, at its left edge, centred vertically. Empty text paints nothing.
void row_label_layout(ImDrawList* painter, std::string_view text, ImFont* font, float font_size, ImU32 colour,
                      ImVec2 min, ImVec2 max);

// A label of a fixed width; a text that does not fit is cut with "…" and shown in
// full on hover.
void fixed_width_label(float width, std::string_view text);

// A label drawn inside its own id scope, in `colour` (the status bar's texts).
void scoped_label(const char* scope_id, std::string_view text, ImU32 colour);

// The longest start of `text` (whole characters) that fits `max_width` (at least 1)
// together with a trailing "…"; the text itself when it fits on one line. A text of
// several lines keeps only (the start of) its first line, followed by "…".
std::string fit_text_with_ellipsis(const ImFont* font, float font_size, std::string_view text, float max_width);

}  // namespace trelvik
