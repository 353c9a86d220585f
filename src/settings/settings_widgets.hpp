// The small pieces the settings sections are drawn with: labels in the text
// styles of the page (weak, strong, monospace, small, error, warning) that wrap at
// the edge of the column they stand in, the three kinds of buttons and a link.
// Everything records itself in the access tree.
#pragma once

#include <string_view>

#include <imgui.h>

namespace trelvik::settings_ui {

// The right edge (screen x) of the column being drawn.
float column_right();
void push_column(float width);
void pop_column();

// Draws `body` as a column `width` points wide at the cursor: labels wrap at its
// right edge and fields take its width.
template <typename Body>
void settings_column(float width, Body body) {
    push_column(width);
    body();
    pop_column();
}

void weak_label(std::string_view text);
void strong_label(std::string_view text);
void plain_label(std::string_view text);
void mono_label(std::string_view text);
void small_label(std::string_view text);
void error_label(std::string_view text);
void warning_label(std::string_view text);
// A label in an explicit colour.
void coloured_label(std::string_view text, ImU32 colour);

// Extra space before the next item, on top of the usual item spacing.
void vertical_gap(float points);

// Places the next item of `width` beside the last one when it still fits in the
// column, else below it: the wrapping rows of the sections.
void same_row_if_fits(float width);

// A plain text button whose frame shows only while the pointer is on it or it
// is pressed.
bool framed_button(const char* label);
// The width a button with this label takes.
float button_width(const char* label);

// A text link in the accent colour, underlined while hovered.
bool settings_link(const char* id, const char* label);

}  // namespace trelvik::settings_ui
