// The pieces both vault pages draw: the page header with its add button, the
// selectable list row, the quiet buttons and links of a detail panel, and the
// search field.
#pragma once

#include <string>
#include <string_view>

namespace trelvik {

// The title, then the add button (at the right edge from 410 points on); true
// when the button was clicked.
bool vault_page_header(std::string_view title, const char* add_label, bool enabled);

// One row of a vault list showing the title; a click selects an unselected row
// and deselects the selected one. Its accessible label is "{title}, {detail}".
void vault_list_row(std::string_view title, std::string_view detail, std::string_view id, float width,
                    std::string& selection);

// A button whose frame shows only while hovered, pressed or focused. `access_label`
// replaces the label in the access tree.
bool quiet_button(const char* label, bool enabled = true, const char* access_label = nullptr, bool small = false);

// A text in the accent colour that acts as a link.
bool link_text(const std::string& text);

// A one-line search field; `label` names it in the access tree and its tooltip.
void search_field(const char* id, const char* hint, std::string& text, float width, const char* label);

// A label in the muted colour.
void muted_label(std::string_view text);

}  // namespace trelvik
