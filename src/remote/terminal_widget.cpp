/*
 * Fits the grid to the free space, reads the pointer and the keyboard, and then paints, so that a
 * selection or scroll shows in the frame that caused it. One invisible button over the whole view
 * supplies hover, click and drag, and the cells are painted by hand on the window's draw list.
 * Focus and drag state live in the caller's RemoteViewState between frames, while selection and
 * scrolling live in the TerminalState. Copies, pastes, resizes and typed bytes leave through
 * TerminalOutput for the caller to carry out.
 */
#include "remote/terminal_widget.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "look/access_record.hpp"
#include "look/fonts.hpp"
#include "model/terminal_keys.hpp"
#include "platform/access_tree.hpp"

namespace trelvik {

namespace {

constexpr const char* kHintFocused =
    "Terminal aktiv · Strg+C unterbricht · Auswahl: Strg+Umschalt+C · Einfügen: Strg+Umschalt+V / Kontextmenü · "
    "Strg+Umschalt+K: Server suchen";
constexpr const char* kHintIdle = "Zum Schreiben ins Terminal klicken. Doppelklick wählt eine Zeile.";

constexpr TerminalRgb kSelection{0x1F, 0x49, 0x5D};
constexpr TerminalRgb kCursor{0x48, 0xDA, 0xDE};
// One wheel notch of the window system scrolls three lines of ten points.
constexpr float kPointsPerNotch = 30.0f;

ImU32 colour(TerminalRgb c) { return IM_COL32(c.red, c.green, c.blue, 255); }

// The visible grid as text, one line a row without trailing blanks: what the
// access tree tells about the view.
std::string screen_text(const TerminalState& terminal) {
    std::string text;
    for (int row = 0; row < terminal.rows; ++row) {
        std::string line;
        for (int column = 0; column < terminal.columns; ++column) {
            const std::optional<TerminalCell> cell = terminal.screen.visible_cell(row, column);
            // A position without a cell adds nothing, while a cell with empty text adds one blank
            // and so keeps later columns in place.
            if (!cell) continue;
            line += cell->text.empty() ? std::string(" ") : cell->text;
        }
        // For "ab  " the last non-blank is at 1, so the cut starts at 2. In a blank row the search
        // gives npos, and npos + 1 wraps to 0, which empties the line.
        line.erase(line.find_last_not_of(' ') + 1);
        // Put before each row but the first, so blank rows keep their line and the text has no
        // closing line break.
        if (row > 0) text += '\n';
        text += line;
    }
    return text;
}

// Within a cell the background comes first, then the text, then the underline, since later drawing
// covers earlier. `min` and `max` bound the view and clip it; `origin` is the padded corner from
// which rows and columns are counted.
void paint(const TerminalState& terminal, ImDrawList* painter, ImFont* font, ImVec2 min, ImVec2 max, ImVec2 origin,
           float cell_width, bool show_cursor) {
    painter->PushClipRect(min, max, true);
    painter->AddRectFilled(min, max, colour(terminal_color_rgb({}, false)), 4.0f);
    const std::optional<TerminalSelection>& selection = terminal.selection;
    for (int row = 0; row < terminal.rows; ++row) {
        const float top = origin.y + static_cast<float>(row) * kTerminalLineHeight;
        for (int column = 0; column < terminal.columns; ++column) {
            const std::optional<TerminalCell> cell = terminal.screen.visible_cell(row, column);
            if (!cell) continue;
            TerminalRgb fg = terminal_color_rgb(cell->foreground, true);
            TerminalRgb bg = terminal_color_rgb(cell->background, false);
            // Swapped before the selection is applied, so a selected inverse cell gets the
            // selection background but keeps its swapped text colour.
            if (cell->inverse) std::swap(fg, bg);
            if (selection && in_selection(*selection, row, column)) bg = kSelection;
            const float left = origin.x + static_cast<float>(column) * cell_width;
            // A cell of width 2 covers two columns; a width of 0 is painted as 1.
            const float width = cell_width * static_cast<float>(std::max<int>(cell->width, 1));
            // The whole view is already in the default background.
            if (!(bg == terminal_color_rgb({}, false)))
                painter->AddRectFilled(ImVec2(left, top), ImVec2(left + width, top + kTerminalLineHeight), colour(bg));
            if (!cell->text.empty() && cell->text != " ") {
                const char* begin = cell->text.data();
                const char* end = begin + cell->text.size();
                painter->AddText(font, kTerminalFontSize, ImVec2(left, top), colour(fg), begin, end);
                // Bold is the same text drawn again half a point to the right, so it keeps the
                // cell width.
                if (cell->bold)
                    painter->AddText(font, kTerminalFontSize, ImVec2(left + 0.5f, top), colour(fg), begin, end);
            }
            if (cell->underline)
                painter->AddLine(ImVec2(left, top + 20.0f), ImVec2(left + width, top + 20.0f), colour(fg), 1.0f);
        }
    }
    // Drawn last and only as an outline, so the character under the cursor stays readable.
    if (show_cursor) {
        const TerminalPosition cursor = terminal.screen.cursor();
        const ImVec2 at(origin.x + static_cast<float>(cursor.column) * cell_width,
                        origin.y + static_cast<float>(cursor.row) * kTerminalLineHeight);
        painter->AddRect(at, ImVec2(at.x + cell_width, at.y + kTerminalLineHeight), colour(kCursor), 0.0f, 0, 1.0f);
    }
    painter->PopClipRect();
}

// Only records the choice in `out`; the caller does the clipboard work. It runs in each frame,
// because the toolkit keeps a popup open only while it is submitted.
void context_menu(TerminalState& terminal, bool live, TerminalOutput& out) {
    // EndPopup may be called only when BeginPopup returned true, hence the early return.
    if (!ImGui::BeginPopup("terminal-menu")) return;
    const bool has_selection = terminal.selection.has_value();
    if (ImGui::MenuItem("Auswahl kopieren", nullptr, false, has_selection)) {
        out.copied = terminal_selection_text(terminal);
        ImGui::CloseCurrentPopup();
    }
    access_node("Auswahl kopieren", "menuitem", "Auswahl kopieren", {}, has_selection, std::nullopt, item_rect());
    if (ImGui::MenuItem("Einfügen", nullptr, false, live)) {
        out.paste_requested = true;
        ImGui::CloseCurrentPopup();
    }
    access_node("Einfügen", "menuitem", "Einfügen", {}, live, std::nullopt, item_rect());
    ImGui::EndPopup();
}

}  // namespace

float terminal_cell_width(const ImFont* font) {
    if (font == nullptr) return 0;
    return font->CalcTextSizeA(kTerminalFontSize, FLT_MAX, 0.0f, "M").x;
}

TerminalOutput terminal_widget(TerminalState& terminal, bool live, RemoteViewState& view) {
    TerminalOutput out;
    ImFont* font = font_of(FontFamily::Monospace, kTerminalFontSize);
    const float cell_width = terminal_cell_width(font);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float hint_height = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    // The hint line's height is taken off first: 500 points of room and a hint of 25 leave 475 for
    // the view. The minimums keep the child window's size positive, where zero or less would mean
    // something else to the toolkit.
    const ImVec2 size(std::max(avail.x, 80.0f), std::max(avail.y - hint_height, 24.0f));

    // Done before pointer and painting, so both work with the rows and columns of this frame. It
    // also gets `out`, which carries a resize to the caller.
    apply_terminal_grid(terminal, terminal_grid(size.x, size.y, cell_width), live, out);

    // Its own window without keyboard navigation: Tab, the arrows and Escape
    // reach the remote shell instead of moving the focus.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("terminal-view", size, false, flags);
    // Must be read before the button below moves the layout cursor.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const ImVec2 origin(min.x + kTerminalPadding, min.y + kTerminalPadding);
    ImGui::InvisibleButton("terminal", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    // Turns a screen position into one relative to the padded origin, the same origin that `paint`
    // uses, so the cell found is the cell seen.
    const auto cell_under = [&](ImVec2 p) {
        return terminal_cell_at(p.x - origin.x, p.y - origin.y, cell_width, terminal);
    };

    // Keyboard focus: a click on the view while live takes it, a click anywhere
    // else or another widget taking the keyboard gives it up.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && live) view.terminal_focused = true;
    else if (!hovered &&
             (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)))
        view.terminal_focused = false;
    // Runs after the click test and can overrule it. When a session ends the focus is dropped, and
    // a reconnect needs a new click.
    if (!live || (ImGui::IsAnyItemActive() && !ImGui::IsItemActive())) view.terminal_focused = false;

    // Selection.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        const TerminalPosition end = cell_under(io.MousePos);
        if (!view.terminal_dragging) {
            // A drag is recognised only after the pointer has moved a little, so the start comes
            // from where the button went down, not from the present position.
            const TerminalPosition start = cell_under(io.MouseClickedPos[0]);
            terminal.selection = TerminalSelection{static_cast<std::uint16_t>(start.row),
                                                   static_cast<std::uint16_t>(start.column), 0, 0};
            view.terminal_dragging = true;
        }
        // The end filled in as 0, 0 above is replaced here in the same frame, so it never shows.
        if (terminal.selection) {
            terminal.selection->end_row = static_cast<std::uint16_t>(end.row);
            terminal.selection->end_column = static_cast<std::uint16_t>(end.column);
        }
    } else if (!ImGui::IsItemActive()) {
        // Releasing the button ends the drag only; the selection stays for a later copy.
        view.terminal_dragging = false;
    }
    // Selects the whole row: a double click in row 3 of an 80-column grid gives 3, 0 to 3, 79. It
    // comes after the drag code so that its selection wins in this frame.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        const int row = ImGui::IsMousePosValid() ? cell_under(io.MousePos).row : 0;
        terminal.selection = TerminalSelection{static_cast<std::uint16_t>(row), 0, static_cast<std::uint16_t>(row),
                                               static_cast<std::uint16_t>(terminal.columns - 1)};
    }
    if (hovered && io.MouseWheel != 0) scroll_terminal(terminal, io.MouseWheel * kPointsPerNotch);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("terminal-menu");
    context_menu(terminal, live, out);

    // The session, the window and the view itself must all agree before a key goes to the shell.
    // The same value chooses the cursor, the hint and the reported focus, so these cannot
    // disagree.
    const bool has_keyboard = live && view.window_focused && view.terminal_focused;
    if (has_keyboard && view.frame_input != nullptr) terminal_keyboard(terminal, *view.frame_input, out);

    // While scrolled back the rows on show are older ones, and the cursor's position would mark a
    // wrong line.
    const bool cursor = has_keyboard && !terminal.screen.cursor_hidden() && terminal.screen.scroll_offset() == 0;
    paint(terminal, ImGui::GetWindowDrawList(), font, min, max, origin, cell_width, cursor);
    access_node("terminal", "textbox", "Terminal", screen_text(terminal), live, std::nullopt,
                AccessRect{min.x, min.y, size.x, size.y});
    // What a screen reader would read out of a selection: the text a copy takes.
    if (terminal.selection)
        access_node("terminal-selection", "text", "Auswahl im Terminal", terminal_selection_text(terminal).value_or(""),
                    true, std::nullopt, AccessRect{min.x, min.y, size.x, size.y});
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // The child window takes no navigation focus from the toolkit, so the access tree has to be
    // told explicitly.
    if (has_keyboard) access_tree().set_focus("terminal");

    const char* hint = has_keyboard ? kHintFocused : kHintIdle;
    ImGui::TextDisabled("%s", hint);
    access_node("terminal-hint", "text", hint, {}, true, std::nullopt, item_rect());
    return out;
}

}  // namespace trelvik
