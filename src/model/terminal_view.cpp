/*
 * Converts between points and terminal cells, and turns wheel movement and input events into
 * scrolling and bytes for the remote shell. TerminalState carries what the functions share: the
 * grid size, the screen and the selection. A selection is stored as it was made, with either end
 * first, and is put in reading order whenever it is read. Its rows are rows of the visible grid,
 * so a changed grid, a wheel scroll or input for the shell drops it. Results for the caller
 * collect in TerminalOutput.
 */
#include "model/terminal_view.hpp"

#include <algorithm>
#include <cmath>

#include "lib/json/utf8.hpp"
#include "model/terminal_keys.hpp"
#include "platform/input_recorder.hpp"
#include "platform/key_codes.hpp"

namespace trelvik {

namespace {

TerminalSelection ordered(const TerminalSelection& s) {
    if (s.start_row < s.end_row || (s.start_row == s.end_row && s.start_column <= s.end_column)) return s;
    return {s.end_row, s.end_column, s.start_row, s.start_column};
}

}  // namespace

TerminalGrid terminal_grid(float width, float height, float cell_width) {
    const auto count = [](float space, float cell, int most) {
        // Padding is taken off both sides first: 816 points with cells 8 wide give (816 - 16) / 8
        // = 100 columns.
        double n = cell > 0 ? std::floor((static_cast<double>(space) - 2 * kTerminalPadding) / cell) : 0;
        if (!(n >= 2)) n = 2;  // NaN too
        // The cap comes before the narrowing cast, so the value fits 16 bits however large the
        // view is.
        return static_cast<std::uint16_t>(std::min<double>(n, most));
    };
    return {count(width, cell_width, kTerminalMaxColumns), count(height, kTerminalLineHeight, kTerminalMaxRows)};
}

void apply_terminal_grid(TerminalState& terminal, TerminalGrid grid, bool live, TerminalOutput& out) {
    // An unchanged grid must leave here, or the selection would be lost on each call.
    if (grid.columns == terminal.columns && grid.rows == terminal.rows) return;
    terminal.columns = grid.columns;
    terminal.rows = grid.rows;
    // The screen takes rows first, while TerminalGrid holds columns first.
    terminal.screen.resize(grid.rows, grid.columns);
    terminal.selection.reset();
    if (!live) return;
    out.resized = true;
    out.columns = grid.columns;
    out.rows = grid.rows;
}

TerminalPosition terminal_cell_at(float x, float y, float cell_width, const TerminalState& terminal) {
    const auto index = [](float offset, float cell, int count) {
        const double n = cell > 0 ? std::floor(static_cast<double>(offset) / cell) : 0;
        // Catches points left of or above the grid as well as NaN. With 20-point lines, y = 45
        // gives row 2 and y = -3 gives row 0.
        if (!(n >= 0)) return 0;
        return static_cast<int>(std::min<double>(n, count - 1));
    };
    return {index(y, kTerminalLineHeight, terminal.rows), index(x, cell_width, terminal.columns)};
}

// The selection runs like text, not as a rectangle: from row 2, column 5 to row 4, column 3 it
// holds row 2 from column 5 on, the whole of row 3, and row 4 up to and including column 3.
bool in_selection(const TerminalSelection& selection, int row, int column) {
    const TerminalSelection s = ordered(selection);
    if (row < s.start_row || row > s.end_row) return false;
    if (row == s.start_row && column < s.start_column) return false;
    if (row == s.end_row && column > s.end_column) return false;
    return true;
}

std::optional<std::string> terminal_selection_text(const TerminalState& terminal) {
    if (!terminal.selection) return std::nullopt;
    const TerminalSelection s = ordered(*terminal.selection);
    return terminal.screen.text_between({s.start_row, s.start_column}, {s.end_row, s.end_column});
}

void scroll_terminal(TerminalState& terminal, double delta_points) {
    if (delta_points == 0 || !std::isfinite(delta_points) || terminal.screen.alternate_screen()) return;
    // 25 points make 3 lines and -25 make -3; less than 5 points either way rounds to none.
    const double lines = std::round(delta_points / 10.0);  // halves away from zero
    const double wanted = static_cast<double>(terminal.screen.scroll_offset()) + lines;
    const double most = static_cast<double>(terminal.screen.scrollback_lines());
    // Clamped while still a double, because converting a negative value to size_t is undefined:
    // offset 2 with -50 points wants -3 and gets 0.
    terminal.screen.set_scroll_offset(static_cast<std::size_t>(std::clamp(wanted, 0.0, most)));
    terminal.selection.reset();
}

void terminal_keyboard(TerminalState& terminal, const InputEvents& events, TerminalOutput& out) {
    // Looked up over the whole frame beforehand, since the key alone does not tell whether its
    // text has arrived. If a paste event is present, no further request is made.
    const bool frame_has_paste =
        std::any_of(events.begin(), events.end(), [](const InputEvent& e) { return e.kind == InputKind::Paste; });
    // The window system reads the clipboard for every paste shortcut. Plain
    // Ctrl+V is the shell's literal-next key here and sends its control code;
    // the text read for it is not pasted.
    bool skip_paste = false;
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputKind::Paste:
                if (!skip_paste) out.input += sanitize_paste(e.text, terminal.screen.bracketed_paste());
                skip_paste = false;
                break;
            case InputKind::Char: json::append_utf8(out.input, e.codepoint); break;
            case InputKind::Key: {
                // Releases send nothing; a held key sends again on each repeat.
                if (e.action != keys::press && e.action != keys::repeat) break;
                const bool shift = (e.mods & keys::mod_shift) != 0;
                const bool control = (e.mods & keys::mod_control) != 0;
                // Shift+Insert pastes: the window system delivers the text.
                if (e.key == keys::key_insert && shift && !control) {
                    if (!frame_has_paste) out.paste_requested = true;
                    break;
                }
                const TerminalKeyAction action = terminal_key(e.key, e.mods, terminal.screen.application_cursor());
                switch (action.kind) {
                    // Copying adds no input, so the selection and the scroll position survive it.
                    // Without a selection, copied stays empty.
                    case TerminalKeyAction::Kind::Copy: out.copied = terminal_selection_text(terminal); break;
                    case TerminalKeyAction::Kind::Paste:
                        if (!frame_has_paste) out.paste_requested = true;
                        break;
                    case TerminalKeyAction::Kind::Bytes:
                        out.input += action.bytes;
                        // Only the next paste event in the list is dropped; the flag is cleared
                        // there, so a later paste goes through.
                        if (is_paste_shortcut(e.key, e.action, e.mods)) skip_paste = true;
                        break;
                }
                break;
            }
            default: break;
        }
    }
    // Anything sent to the shell brings the view back to the newest lines.
    if (!out.input.empty()) {
        terminal.screen.set_scroll_offset(0);
        terminal.selection.reset();
    }
}

}  // namespace trelvik
