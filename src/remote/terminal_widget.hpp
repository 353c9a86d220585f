// The SSH console's terminal view: paints the screen, takes the pointer for
// selection, wheel and context menu, and while live and holding the keyboard
// turns keys, text and pastes into bytes for the remote shell.
#pragma once

#include "model/remote_view_state.hpp"
#include "model/terminal_view.hpp"

struct ImFont;

namespace trelvik {

inline constexpr float kTerminalFontSize = 15.0f;

// The advance of "M" in the font at the terminal's size: the width of a cell.
float terminal_cell_width(const ImFont* font);

// Lays out and paints the view in the remaining space of the current window;
// `live` while the session is connected.
TerminalOutput terminal_widget(TerminalState& terminal, bool live, RemoteViewState& view);

}  // namespace trelvik
