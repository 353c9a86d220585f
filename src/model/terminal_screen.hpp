// The SSH console's screen: our own parser reads the remote output (any bytes
// a server sends) and hands libvterm only what it handles correctly; libvterm
// keeps the cursor, modes and pen; this adapter keeps the grid and the scrollback the
// console keeps (each line leaving the top), the modes the key table and paste
// need, the answers to the remote side's queries and the text of a selection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {

struct TerminalColor {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb } kind = Kind::Default;
    std::uint8_t index = 0;
    std::uint8_t red = 0, green = 0, blue = 0;
};

struct TerminalCell {
    std::string text;  // UTF-8, empty for a blank cell
    std::uint8_t width = 1;
    TerminalColor foreground, background;
    bool bold = false, underline = false, italic = false, inverse = false, dim = false;
};

struct TerminalPosition {
    int row = 0;
    int column = 0;
};

class TerminalScreen {
public:
    TerminalScreen(std::uint16_t rows, std::uint16_t columns, std::size_t scrollback_limit);
    ~TerminalScreen();
    TerminalScreen(TerminalScreen&&) noexcept;
    TerminalScreen& operator=(TerminalScreen&&) noexcept;

    // Parses remote output; answers to its queries collect until taken.
    void feed(const std::uint8_t* bytes, std::size_t length);
    void feed(const std::string& text) { feed(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
    std::vector<std::uint8_t> take_answers();

    // Resizes the normal and the alternate screen.
    void resize(std::uint16_t rows, std::uint16_t columns);
    int rows() const;
    int columns() const;

    // The cell shown at a row of the visible grid, as scrolled back; none past
    // the grid, or for the second half of a wide character.
    std::optional<TerminalCell> visible_cell(int row, int column) const;
    TerminalPosition cursor() const;
    bool cursor_hidden() const;
    bool alternate_screen() const;
    bool application_cursor() const;
    bool bracketed_paste() const;

    std::size_t scrollback_lines() const;
    std::size_t scroll_offset() const;
    // Kept within 0 and the scrollback's length; always 0 on the alternate screen.
    void set_scroll_offset(std::size_t offset);

    // The text from one visible cell to another, both included, in reading
    // order: rows end with a line break unless their text runs on into the
    // next row (filled to the last column); trailing blanks are dropped.
    std::string text_between(TerminalPosition start, TerminalPosition end) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelvik
