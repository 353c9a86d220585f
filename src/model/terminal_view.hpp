// The SSH console's terminal view without its drawing: the grid size a
// rectangle holds, the cell under a point, the selection's text, the wheel,
// and the frame's keyboard and clipboard events turned into the bytes that go
// to the remote shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/session_types.hpp"
#include "platform/input_events.hpp"

namespace trelvik {

inline constexpr float kTerminalLineHeight = 20.0f;
inline constexpr float kTerminalPadding = 8.0f;
inline constexpr std::uint16_t kTerminalMaxColumns = 500, kTerminalMaxRows = 300;

struct TerminalGrid {
    std::uint16_t columns = 0, rows = 0;
    bool operator==(const TerminalGrid&) const = default;
};

// What the view hands back each frame.
struct TerminalOutput {
    std::string input;  // bytes for the remote shell, in event order
    std::optional<std::string> copied;
    bool resized = false;
    std::uint16_t columns = 0, rows = 0;
    bool paste_requested = false;
};

// Columns and rows of a view w x h points wide and high: at least 2 x 2, at
// most 500 x 300.
TerminalGrid terminal_grid(float width, float height, float cell_width);

// Applies a new grid to the screen; on a change the selection goes, and a live
// view reports the size.
void apply_terminal_grid(TerminalState& terminal, TerminalGrid grid, bool live, TerminalOutput& out);

// The cell under a point given relative to the grid's origin, kept inside the grid.
TerminalPosition terminal_cell_at(float x, float y, float cell_width, const TerminalState& terminal);

// The selection's text in reading order (either end may come first); none
// without a selection.
std::optional<std::string> terminal_selection_text(const TerminalState& terminal);
bool in_selection(const TerminalSelection& selection, int row, int column);

// A vertical wheel delta in points: one line per 10 points, halves away from
// zero; a positive delta shows older lines. Not on the alternate screen.
void scroll_terminal(TerminalState& terminal, double delta_points);

// The frame's keyboard, text and paste events while the view holds the
// keyboard: text as UTF-8, keys by the key table, copy and paste keys.
void terminal_keyboard(TerminalState& terminal, const InputEvents& events, TerminalOutput& out);

}  // namespace trelvik
