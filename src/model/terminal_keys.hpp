// What a key press in the SSH console sends to the remote shell, what a paste
// sends, and the colours the console paints the screen's colours in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/terminal_screen.hpp"

namespace trelvik {

struct TerminalKeyAction {
    enum class Kind { Bytes, Copy, Paste } kind = Kind::Bytes;
    std::string bytes;  // (Bytes) empty when the key sends nothing
};

// A key press (key code and modifier bits of platform/key_codes.hpp). Command or
// Control+Shift with C or V copy and paste; Control alone with a letter or Space sends its control
// code; the rest follows the xterm table, with the modifier number for arrows,
// Home and End and the application cursor mode.
TerminalKeyAction terminal_key(int key, int mods, bool application_cursor);

// Pasted text as sent: without ESC characters, wrapped in the bracketed-paste
// markers when the remote program asked for them.
std::string sanitize_paste(std::string_view text, bool bracketed_paste);

struct TerminalRgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const TerminalRgb&) const = default;
};
// The console's palette: 16 own base colours, the 6x6x6 cube and the greys.
TerminalRgb terminal_color_rgb(const TerminalColor& color, bool foreground);

}  // namespace trelvik
