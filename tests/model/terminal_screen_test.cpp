/*
 * Feeds remote output into a TerminalScreen and checks what it then shows: answers to queries,
 * modes, scrollback, selected text, cells and their colours. The smaller tests state the expected
 * result by hand. Two larger ones feed the same bytes to a ReferenceScreen, which runs libvterm's
 * own screen layer, and compare both sides through a textual description of the visible cells.
 * Cells and text are read relative to the scroll offset, so a test that moves the view reads other
 * lines at the same coordinates.
 */
#include "model/terminal_screen.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <random>
#include <string>

namespace trelvik {
namespace {

// Takes the pending answers out of the screen, so a second call without new queries gives an empty
// string; that is why the parameter is not const.
std::string answers_of(TerminalScreen& screen) {
    const auto bytes = screen.take_answers();
    return {bytes.begin(), bytes.end()};
}

// Positions in a cursor report count from one: after "ab", a new line and "xyz" the cursor stands
// at row 1, column 3 counted from zero, and the answer says 2;4.
TEST(TerminalScreenQueries, AnswersAttributesStatusAndCursorOnly) {
    const struct {
        const char* output;
        const char* answer;
    } cases[] = {
        {"\x1b[c", "\x1b[?1;2c"},
        {"\x1b[0c", "\x1b[?1;2c"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
        {"ab\r\nxyz\x1b[6n", "\x1b[2;4R"},
        {"\x1b[>c", ""},    // secondary attributes: a leader byte
        {"\x1b[?6n", ""},   // private cursor report
        {"\x1b[?1$p", ""},  // mode request with an intermediate
        {"\x1b[7n", ""},
        {"plain text", ""},
    };
    for (const auto& c : cases) {
        TerminalScreen screen(24, 80, 100);
        screen.feed(c.output);
        EXPECT_EQ(answers_of(screen), c.answer) << c.output;
        EXPECT_EQ(answers_of(screen), "") << "answers are taken once";
    }
}

// The parser keeps an unfinished sequence between feeds. The third feed completes the status query
// with its "n" and brings a whole attributes query, so both answers come out of one take, in the
// order of the queries.
TEST(TerminalScreenQueries, QueryAndAnswerSplitAcrossFeeds) {
    TerminalScreen screen(24, 80, 100);
    screen.feed("\x1b[");
    screen.feed("5");
    EXPECT_EQ(answers_of(screen), "");
    screen.feed("n\x1b[c");
    EXPECT_EQ(answers_of(screen), "\x1b[0n\x1b[?1;2c");
}

TEST(TerminalScreenModes, FollowTheRemoteProgram) {
    TerminalScreen screen(24, 80, 100);
    EXPECT_FALSE(screen.application_cursor());
    EXPECT_FALSE(screen.bracketed_paste());
    EXPECT_FALSE(screen.cursor_hidden());
    EXPECT_FALSE(screen.alternate_screen());
    // Three of these modes are switched on with "h"; ?25 is switched off with "l", which is what
    // hides the cursor.
    screen.feed("\x1b[?1h\x1b[?2004h\x1b[?25l\x1b[?1049h");
    EXPECT_TRUE(screen.application_cursor());
    EXPECT_TRUE(screen.bracketed_paste());
    EXPECT_TRUE(screen.cursor_hidden());
    EXPECT_TRUE(screen.alternate_screen());
    EXPECT_EQ(answers_of(screen), "") << "probing the modes sends nothing";
    screen.feed("\x1b[?1l\x1b[?2004l\x1b[?1049l\x1b[?25h");  // leaving the alternate screen restores the saved cursor
    EXPECT_FALSE(screen.application_cursor());
    EXPECT_FALSE(screen.bracketed_paste());
    EXPECT_FALSE(screen.cursor_hidden());
    EXPECT_FALSE(screen.alternate_screen());
}

// The last line ends in a line feed too, so the cursor is left on an empty row below line `count`.
std::string numbered_lines(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}

TEST(TerminalScreenScrollback, KeepsTheNewestLinesUpToItsLimit) {
    TerminalScreen screen(4, 20, 5);
    screen.feed(numbered_lines(12));  // the last line feed leaves an empty last row
    EXPECT_EQ(screen.scrollback_lines(), 5u);
    EXPECT_EQ(screen.text_between({0, 0}, {0, 19}), "line 10");
    screen.set_scroll_offset(3);
    EXPECT_EQ(screen.text_between({0, 0}, {3, 19}), "line 7\nline 8\nline 9\nline 10");
    screen.set_scroll_offset(99);
    EXPECT_EQ(screen.scroll_offset(), 5u);
    EXPECT_EQ(screen.text_between({0, 0}, {0, 19}), "line 5");
}

TEST(TerminalScreenScrollback, ReadingOlderLinesStaysPutWhileOutputArrives) {
    TerminalScreen screen(4, 20, 100);
    screen.feed(numbered_lines(10));
    screen.set_scroll_offset(2);
    const std::string shown = screen.text_between({0, 0}, {0, 19});
    screen.feed("more\r\n");
    EXPECT_EQ(screen.text_between({0, 0}, {0, 19}), shown);
}

// Ten lines on 4 rows leave 7 in the scrollback, and two more rows take 2 of them back. While the
// alternate screen is active, the view cannot be scrolled and the lines leaving its top are not
// stored, so the count stays at 5.
TEST(TerminalScreenScrollback, GrowingTheScreenTakesLinesBackAndTheAlternateScreenKeepsNone) {
    TerminalScreen screen(4, 20, 100);
    screen.feed(numbered_lines(10));
    const std::size_t before = screen.scrollback_lines();
    screen.resize(6, 20);
    EXPECT_EQ(screen.scrollback_lines(), before - 2);
    EXPECT_EQ(screen.rows(), 6);
    screen.feed("\x1b[?1049h");
    screen.set_scroll_offset(3);
    EXPECT_EQ(screen.scroll_offset(), 0u);
    screen.feed(numbered_lines(20));
    EXPECT_EQ(screen.scrollback_lines(), before - 2);
}

TEST(TerminalScreenSelection, TextAcrossRowsWrappedLinesAndWideCharacters) {
    TerminalScreen screen(5, 10, 100);
    // "0123456789abc" wraps after ten columns; "日本" are two wide characters.
    // Rows: "0123456789", "abc", "hi", "日本 x", "".
    screen.feed("0123456789abc\r\nhi  \r\n\xe6\x97\xa5\xe6\x9c\xac x");
    // Both ends belong to the selection: from column 3 to column 3 is one character. Counting from
    // row 2, column 1 to the empty row 4 gives "i", the wide row, and a final break before the
    // empty row.
    const struct {
        TerminalPosition start, end;
        const char* text;
    } cases[] = {
        {{0, 0}, {1, 2}, "0123456789abc"},      // a wrapped line has no break
        {{1, 2}, {0, 0}, "0123456789abc"},      // either end may come first
        {{0, 8}, {3, 9}, "89abc\nhi\n日本 x"},  // trailing blanks go
        {{4, 0}, {4, 4}, ""},
        {{4, 0}, {2, 1}, "i\n日本 x\n"},
        {{3, 0}, {3, 2}, "日本"},  // the second half of a wide character adds nothing
        {{0, 3}, {0, 3}, "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screen.text_between(c.start, c.end), c.text) << c.start.row << "," << c.start.column;
}

// "A" and "B" take one column and the wide character two, so the cursor ends at column 4. Column 3
// has no cell of its own, and row 3 lies below a screen of 3 rows; both read as no value.
TEST(TerminalScreenCells, ColoursAttributesAndWideCells) {
    TerminalScreen screen(3, 10, 100);
    screen.feed("\x1b[1;4;7;31;48;5;200mA\x1b[0;38;2;1;2;3mB\x1b[0m\xe6\x97\xa5");
    const auto a = screen.visible_cell(0, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, "A");
    EXPECT_TRUE(a->bold && a->underline && a->inverse);
    EXPECT_EQ(a->foreground.kind, TerminalColor::Kind::Indexed);
    EXPECT_EQ(a->foreground.index, 1);
    EXPECT_EQ(a->background.index, 200);
    const auto b = screen.visible_cell(0, 1);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->foreground.kind, TerminalColor::Kind::Rgb);
    EXPECT_EQ(b->foreground.blue, 3);
    EXPECT_EQ(b->background.kind, TerminalColor::Kind::Default);
    const auto wide = screen.visible_cell(0, 2);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 2);
    EXPECT_FALSE(screen.visible_cell(0, 3)) << "second half of a wide character";
    EXPECT_FALSE(screen.visible_cell(3, 0));
    EXPECT_EQ(screen.cursor().column, 4);
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

// One "ssh-io" reply carries up to 2 MiB of output; the screen takes it whole.
TEST(TerminalScreenOutput, TakesAReplyOfSeveralMegabytesInOneFeed) {
    TerminalScreen screen(24, 80, 100);
    std::string output;
    // The loop stops once the text has reached 4 MiB, after more than fifty thousand lines. A line
    // is shorter than 80 columns and so fills one row, which makes the last row and the full
    // scrollback predictable.
    for (int i = 0; output.size() < (4u << 20); ++i)
        output += "\x1b[1;32mZeile\x1b[0m " + std::to_string(i) + " Größe über " + std::string(40, 'x') + "\r\n";
    output += "\x1b[1;32mfertig";
    screen.feed(output);
    EXPECT_EQ(screen.text_between({23, 0}, {23, 79}), "fertig");
    EXPECT_EQ(screen.scrollback_lines(), 100u);
}

}  // namespace
}  // namespace trelvik

namespace trelvik {
namespace {

// Lines in the scrollback keep what shows, coloured blanks included; the rest of
// a row reads as a blank in the default colours.
TEST(TerminalScreenScrollback, BlankEndsOfOldLinesReadAsDefaultBlanks) {
    TerminalScreen screen(2, 10, 10);
    // The four line feeds leave five rows, of which three have moved to the scrollback: the
    // coloured line, "plain" and an empty one. The offset of 4 is cut to 3, so the coloured line
    // is row 0 of the view and "plain" row 1.
    screen.feed("ab\x1b[44m  \x1b[0m\r\nplain\r\n\r\n\r\n");
    screen.set_scroll_offset(4);
    const auto coloured = screen.visible_cell(0, 3);
    ASSERT_TRUE(coloured);
    EXPECT_EQ(coloured->background.kind, TerminalColor::Kind::Indexed);
    EXPECT_EQ(coloured->background.index, 4);
    const auto rest = screen.visible_cell(1, 8);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->text, "");
    EXPECT_EQ(rest->background.kind, TerminalColor::Kind::Default);
    EXPECT_EQ(rest->foreground.kind, TerminalColor::Kind::Default);
    // A coloured blank keeps its colour as a cell, but at the end of a line it still adds nothing
    // to the copied text.
    EXPECT_EQ(screen.text_between({0, 0}, {1, 9}), "ab\nplain");
}

}  // namespace
}  // namespace trelvik

// The screen keeps its own grid on libvterm's state; libvterm's own screen
// layer, with the scrollback kept the plain way, is the reference it must
// match cell for cell on any output: scroll regions, inserted and
// deleted lines and characters, erases in colour, protected cells, wide and
// combining characters, double-width lines, the alternate screen, reverse
// video and resizes with lines going to the scrollback and coming back.
namespace trelvik {
namespace {

// libvterm holds the live grid, and its callbacks hand over rows that leave the top and ask for
// them again when the screen grows. The object passes its own address and that of `callbacks_` to
// libvterm, so it must stay where it was constructed for as long as `vt_` lives.
class ReferenceScreen {
public:
    ReferenceScreen(int rows, int columns, std::size_t limit) : limit_(limit) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // Runs on entering and on leaving the alternate screen; in both cases the view goes back
        // to the live grid.
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_ALTSCREEN) static_cast<ReferenceScreen*>(user)->offset_ = 0;
            (void)value;
            return 1;
        };
        // Receives the row that leaves the top of the screen. A limit of zero accepts the row and
        // stores nothing.
        callbacks_.sb_pushline = [](int columns, const VTermScreenCell* cells, void* user) {
            auto* self = static_cast<ReferenceScreen*>(user);
            if (self->limit_ == 0) return 1;
            // Cuts the blanks that show nothing from the end. In a row of 10 columns with "ab" and
            // two blue blanks, `kept` goes from 10 down to 4 and stops there, because the
            // background of the fourth cell shows.
            int kept = columns;
            while (kept > 0 && plain_blank(cells[kept - 1])) --kept;
            // Copies the cells, since the array belongs to libvterm and is reused after the
            // callback returns.
            self->lines_.insert(self->lines_.begin(), std::vector<VTermScreenCell>(cells, cells + kept));
            if (self->lines_.size() > self->limit_) self->lines_.pop_back();
            // A view scrolled back moves along with the line it shows: offset 2 becomes 3 after
            // one push. At the oldest line of a full scrollback it cannot move further, and the
            // view then slides by one line.
            if (self->offset_ > 0) self->offset_ = std::min(self->offset_ + 1, self->lines_.size());
            return 1;
        };
        // Gives the newest stored line back to libvterm when the screen grows. Returning 0 says
        // that there is none left, and libvterm fills the row itself.
        callbacks_.sb_popline = [](int columns, VTermScreenCell* cells, void* user) {
            auto* self = static_cast<ReferenceScreen*>(user);
            if (self->lines_.empty()) return 0;
            const auto& line = self->lines_.front();
            // The stored line may be shorter than the row, because its end was trimmed, or longer,
            // because the screen was wider when it was pushed. Missing cells become default blanks
            // and surplus ones are dropped.
            for (int c = 0; c < columns; ++c) cells[c] = static_cast<std::size_t>(c) < line.size() ? line[c] : blank();
            // libvterm 0.1.4 writes past the row for a wide character in the
            // last column of a line that was wider; the screen drops its half.
            if (columns > 0 && cells[columns - 1].width == 2) cells[columns - 1].width = 1;
            // Comes after the copy: `line` refers to this element and would no longer be valid.
            self->lines_.erase(self->lines_.begin());
            self->offset_ = std::min(self->offset_, self->lines_.size());
            return 1;
        };
        // The callbacks are registered before the reset, and the reset comes last because
        // libvterm's screen layer needs one before it takes input.
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        // Without this libvterm keeps no second buffer, and output that switches to the alternate
        // screen would go on changing the main one.
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    // Frees the screen layer as well; libvterm owns `screen_` through `vt_`.
    ~ReferenceScreen() { vterm_free(vt_); }
    void feed(const std::string& text) { vterm_input_write(vt_, text.data(), text.size()); }
    void resize(int rows, int columns) {
        // The push and pop callbacks run inside this call and change `lines_`, so the offset is
        // limited afterwards.
        vterm_set_size(vt_, rows, columns);
        offset_ = std::min(offset_, lines_.size());
    }
    // This class does not record which screen is active, so the caller says so; the tests pass the
    // state of the TerminalScreen under comparison.
    void set_offset(std::size_t offset, bool alternate) { offset_ = alternate ? 0 : std::min(offset, lines_.size()); }
    std::size_t lines() const { return lines_.size(); }
    std::size_t offset() const { return offset_; }

    // The cell as the console shows it, in the same words as TerminalScreen.
    std::optional<TerminalCell> cell(int row, int column) const {
        int rows = 0, columns = 0;
        vterm_get_size(vt_, &rows, &columns);
        // Rows above the live grid get negative numbers, and -1 is the newest stored line. With
        // offset 3, row 0 gives -3 and reads `lines_[2]`, row 2 reads `lines_[0]`, and row 3 is
        // the top row of the grid. The offset is kept within `lines_.size()`, which keeps the
        // index in range.
        const long line = static_cast<long>(row) - static_cast<long>(offset_);
        // Stays as it is for a column past the end of a trimmed line, which therefore reads as a
        // default blank.
        VTermScreenCell raw = blank();
        if (line >= 0) vterm_screen_get_cell(screen_, VTermPos{static_cast<int>(line), column}, &raw);
        else if (const auto& stored = lines_[static_cast<std::size_t>(-line - 1)];
                 static_cast<std::size_t>(column) < stored.size())
            raw = stored[static_cast<std::size_t>(column)];
        // libvterm marks the second half of a wide character this way; visible_cell gives no value
        // there either.
        if (raw.chars[0] == static_cast<std::uint32_t>(-1)) return std::nullopt;
        TerminalCell cell;
        // A cell holds a base character and its combining marks, ended by a zero unless the array
        // is full.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
            char utf8[8];
            const std::string one = encode(raw.chars[i], utf8);
            cell.text += one;
        }
        cell.width = raw.width == 2 ? 2 : 1;
        cell.foreground = colour(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
        cell.background = colour(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
        cell.bold = raw.attrs.bold;
        cell.underline = raw.attrs.underline != 0;
        cell.italic = raw.attrs.italic;
        cell.inverse = raw.attrs.reverse;
        return cell;
    }

private:
    static VTermScreenCell blank() {
        VTermScreenCell cell{};
        // The colour types have to be set by hand: a zeroed VTermColor means RGB black, not the
        // default colour.
        cell.width = 1;
        cell.fg.type = VTERM_COLOR_DEFAULT_FG;
        cell.bg.type = VTERM_COLOR_DEFAULT_BG;
        return cell;
    }
    // The foreground is left out because a blank does not show it, so a blank written with a red
    // pen is trimmed too. A background or any attribute keeps the cell.
    static bool plain_blank(const VTermScreenCell& cell) {
        static const VTermScreenCellAttrs none{};
        return (cell.chars[0] == 0 || (cell.chars[0] == ' ' && cell.chars[1] == 0)) && cell.width == 1 &&
               VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && std::memcmp(&cell.attrs, &none, sizeof none) == 0;
    }
    // Writes one code point as UTF-8 and needs room for up to four bytes. U+65E5 takes the
    // three-byte branch: 0xE0 | 6, 0x80 | 0x17 and 0x80 | 0x25 give E6 97 A5.
    static std::string encode(std::uint32_t c, char* buffer) {
        std::size_t n = 0;
        if (c < 0x80) buffer[n++] = static_cast<char>(c);
        else if (c < 0x800) {
            buffer[n++] = static_cast<char>(0xC0 | (c >> 6));
            buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            buffer[n++] = static_cast<char>(0xE0 | (c >> 12));
            buffer[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            buffer[n++] = static_cast<char>(0xF0 | (c >> 18));
            buffer[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        return std::string(buffer, n);
    }
    static TerminalColor colour(const VTermColor& c, bool is_default) {
        TerminalColor out;
        // Checked first, because a default colour in libvterm carries its default flag on top of
        // an RGB or indexed type and would otherwise be reported as that type.
        if (is_default) return out;
        if (VTERM_COLOR_IS_INDEXED(&c)) {
            out.kind = TerminalColor::Kind::Indexed;
            out.index = c.indexed.idx;
        } else {
            out.kind = TerminalColor::Kind::Rgb;
            out.red = c.rgb.red;
            out.green = c.rgb.green;
            out.blue = c.rgb.blue;
        }
        return out;
    }

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    std::vector<std::vector<VTermScreenCell>> lines_;  // newest first
    // The most lines `lines_` may hold; pushing beyond it drops the oldest, at the back.
    std::size_t limit_;
    // How many lines the view is scrolled back, from 0 for the live grid up to `lines_.size()`.
    std::size_t offset_ = 0;
};

// Turns a cell into text so that one comparison covers all its fields and a failure prints both
// sides readably. A position without a cell becomes "none" and equals only another such position.
std::string describe(const std::optional<TerminalCell>& cell) {
    if (!cell) return "none";
    // Prints the index and the RGB values whatever the kind is. Both sides must therefore leave
    // the fields their kind does not use at their defaults, or equal colours would compare as
    // different.
    const auto c = [](const TerminalColor& k) {
        return std::to_string(static_cast<int>(k.kind)) + ":" + std::to_string(k.index) + "/" + std::to_string(k.red) +
               "," + std::to_string(k.green) + "," + std::to_string(k.blue);
    };
    return "'" + cell->text + "' w" + std::to_string(cell->width) + " fg " + c(cell->foreground) + " bg " +
           c(cell->background) + (cell->bold ? " bold" : "") + (cell->underline ? " underline" : "") +
           (cell->italic ? " italic" : "") + (cell->inverse ? " inverse" : "");
}

// Output of every kind the screen handles, in random order; scroll regions
// fit the screen (libvterm 0.1.4 reads outside its line table for some that
// do not, and writes outside it with left and right margins, so those stay out).
std::string random_output(std::mt19937& random, int pieces, int rows) {
    // A number from 0 to n - 1; n must be at least 1.
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Entries that appear several times, such as the line break, are drawn more often.
    static const char* const fixed[] = {
        "\r\n",
        "\r\n",
        "\r\n",
        "\n",
        "\r",
        "\t",
        "\b",
        "hallo ",
        "Größe ",
        "\xe6\x97\xa5\xe6\x9c\xac",
        "e\xcc\x81",
        "\x1b[K",
        "\x1b[1K",
        "\x1b[2K",
        "\x1b[J",
        "\x1b[1J",
        "\x1b[2J",
        "\x1b[?2J",
        "\x1b[?K",
        "\x1b[0m",
        "\x1b[7m",
        "\x1b[1;4m",
        "\x1b[44m",
        "\x1b[38;5;123m",
        "\x1b[48;2;1;2;3m",
        "\x1b[39;49m",
        "\x1b[1\"q",
        "\x1b[0\"q",
        "\x1bM",
        "\x1b"
        "D",
        "\x1b"
        "E",
        "\x1b#6",
        "\x1b#3",
        "\x1b#5",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[?47h",
        "\x1b[?47l",
        "\x1b[?5h",
        "\x1b[?5l",
        "\x1b[r",
        "\x1b"
        "7",
        "\x1b"
        "8",
        "\x1b"
        "c",
    };
    std::string out;
    for (int i = 0; i < pieces; ++i) {
        const int n = static_cast<int>(random() % 4) + 1;
        // Cases 0 to 5 come up once in twelve draws each; the other half of the draws takes a
        // fixed piece.
        switch (random() % 12) {
            case 0:
                // Reaches row 14 and column 34, beyond the 8 by 20 screen of the test, so cursor
                // positions that must be limited occur as well.
                out += "\x1b[" + std::to_string(random() % 14 + 1) + ";" + std::to_string(random() % 34 + 1) + "H";
                break;
            case 1: {
                // The top lies between 1 and rows - 1 and the bottom between top + 1 and rows, so
                // the region has at least two rows and ends on the screen. With 8 rows and top 7,
                // below(1) is 0 and the bottom is 8. `rows` must be at least 2.
                const int top = below(rows - 1) + 1;
                out += "\x1b[" + std::to_string(top) + ";" + std::to_string(top + 1 + below(rows - top)) + "r";
                break;
            }
            // The index picks one final letter from the literal before the addition, so a single
            // character is appended to the count.
            case 2: out += "\x1b[" + std::to_string(n) + "LM@PXST"[random() % 7]; break;
            // Brings a wide character close to the right edge. From column 8 of a 20-column row
            // the tabs lead to 16 and 19, the backspace to 18, and the character takes the last
            // two columns.
            case 3: out += std::string("\t\t\b") + "\xe4\xb8\xad"; break;
            case 4:
                // Up to 40 equal letters, twice the width of the test's screen, so that lines
                // wrap.
                out += std::string(static_cast<std::size_t>(random() % 40 + 1), static_cast<char>('a' + random() % 26));
                break;
            case 5: out += "\x1b[" + std::to_string(n) + "ABCD"[random() % 4]; break;
            default: out += fixed[random() % (sizeof fixed / sizeof *fixed)]; break;
        }
    }
    return out;
}

void expect_same(const TerminalScreen& screen, const ReferenceScreen& reference, const std::string& where) {
    // The counts come first, because with a different scrollback or offset the cells below would
    // belong to different lines. An ASSERT leaves just this function; callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(screen.scrollback_lines(), reference.lines()) << where;
    ASSERT_EQ(screen.scroll_offset(), reference.offset()) << where;
    for (int row = 0; row < screen.rows(); ++row)
        for (int column = 0; column < screen.columns(); ++column)
            ASSERT_EQ(describe(screen.visible_cell(row, column)), describe(reference.cell(row, column)))
                << where << " cell " << row << "," << column;
}

TEST(TerminalScreenReference, ShowsWhatLibvtermsOwnScreenShows) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // The seed fixes the sequence, so the seed and step in a failure message are enough to run
        // the same output again.
        std::mt19937 random(seed);
        TerminalScreen screen(8, 20, 30);
        ReferenceScreen reference(8, 20, 30);
        for (int step = 0; step < 60; ++step) {
            if (random() % 4 == 0) {
                // Goes up to 39 while the scrollback holds at most 30 lines, so both sides also
                // have to limit the offset.
                const std::size_t offset = random() % 40;
                screen.set_scroll_offset(offset);
                reference.set_offset(offset, screen.alternate_screen());
            }
            // Generated once and given to both screens; a second call would draw different output.
            const std::string output = random_output(random, 30, screen.rows());
            screen.feed(output);
            reference.feed(output);
            ASSERT_NO_FATAL_FAILURE(
                expect_same(screen, reference, "seed " + std::to_string(seed) + " step " + std::to_string(step)));
        }
    }
}

// Resizes are compared on their own: libvterm 0.1.4 reads and writes outside
// its tables when random output meets a smaller screen (a scroll region or a
// saved cursor that no longer fits), whatever keeps the grid.
TEST(TerminalScreenReference, ResizesPushAndTakeBackTheSameLines) {
    TerminalScreen screen(6, 12, 20);
    ReferenceScreen reference(6, 12, 20);
    std::string output;
    // A line takes 11 columns, or 12 with a two-digit number, and so fits the starting width
    // without wrapping. The 14 lines and "Ende" make 15 rows, 9 of which are in the scrollback
    // before the first resize.
    for (int i = 0; i < 14; ++i)
        output += "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) +
                  " \xe6\x97\xa5\x1b[44m x\x1b[0m \x1b[1mfett\r\n";
    output += "Ende";
    screen.feed(output);
    reference.feed(output);
    // `then` is fed after the resize of its step. The alternate screen is entered at 12 by 16 and
    // left at 8 by 9, so the two resizes in between happen while it is active.
    const struct {
        std::uint16_t rows, columns;
        const char* then;
    } steps[] = {
        {3, 12, ""}, {9, 12, ""},           {9, 5, ""}, {12, 5, ""},  {12, 16, "\x1b[?1049hvoll\r\n"},
        {4, 16, ""}, {8, 9, "\x1b[?1049l"}, {2, 9, ""}, {10, 30, ""},
    };
    for (const auto& step : steps) {
        screen.resize(step.rows, step.columns);
        reference.resize(step.rows, step.columns);
        screen.feed(step.then);
        reference.feed(step.then);
        // The live grid, a view that may mix stored and live rows, and the oldest line, since 99
        // is cut to the number of lines.
        for (std::size_t offset : {std::size_t{0}, std::size_t{3}, std::size_t{99}}) {
            screen.set_scroll_offset(offset);
            reference.set_offset(offset, screen.alternate_screen());
            ASSERT_NO_FATAL_FAILURE(expect_same(
                screen, reference,
                std::to_string(step.rows) + "x" + std::to_string(step.columns) + " offset " + std::to_string(offset)));
        }
        // The next resize starts from the live view on both sides.
        screen.set_scroll_offset(0);
        reference.set_offset(0, false);
    }
}

}  // namespace
}  // namespace trelvik

// The pen and the modes as programs set them, in every form the screen reads:
// colours by the semicolon and the colon form (with or without a colour
// space), long attribute lists, incomplete colours, mode lists.
namespace trelvik {
namespace {

TEST(TerminalScreenCells, RenditionInEveryForm) {
    const auto rgb = [](int r, int g, int b) {
        TerminalColor c;
        c.kind = TerminalColor::Kind::Rgb;
        c.red = static_cast<std::uint8_t>(r);
        c.green = static_cast<std::uint8_t>(g);
        c.blue = static_cast<std::uint8_t>(b);
        return c;
    };
    const auto indexed = [](int i) {
        TerminalColor c;
        c.kind = TerminalColor::Kind::Indexed;
        c.index = static_cast<std::uint8_t>(i);
        return c;
    };
    const TerminalColor none;
    // In the long list later codes win: 22, 24 and 27 switch bold, underline and inverse off and
    // the 1, 4 and 7 after them switch them on again, 37 is the last foreground, and 48;5;100
    // replaces the background of 47. An incomplete colour changes no colour, but the attributes
    // before it in the list still count.
    const struct {
        const char* name;
        std::string output;
        TerminalColor foreground, background;
        bool bold, underline, inverse;
    } cases[] = {
        {"semicolon RGB", "\x1b[38;2;1;2;3mx", rgb(1, 2, 3), none, false, false, false},
        {"colon RGB with a colour space", "\x1b[48:2::4:5:6mx", none, rgb(4, 5, 6), false, false, false},
        {"colon RGB without", "\x1b[38:2:7:8:9mx", rgb(7, 8, 9), none, false, false, false},
        {"colon 256", "\x1b[38:5:200;1mx", indexed(200), none, true, false, false},
        {"curly underline", "\x1b[4:3mx", none, none, false, true, false},
        {"underline off by sub-parameter", "\x1b[4m\x1b[4:0mx", none, none, false, false, false},
        {"more than 16 parameters",
         "\x1b[1;4;7;3;9;22;1;24;4;27;7;31;32;33;34;35;36;37;41;42;43;44;45;46;47;48;5;100mx", indexed(7), indexed(100),
         true, true, true},
        {"an incomplete colour ends the list", "\x1b[1;38;5m\x1b[7;48;2;1;2mx", none, none, true, false, true},
        {"unknown codes are passed over", "\x1b[2;8;53;1mx", none, none, true, false, false},
        {"reset in the middle", "\x1b[1;31;0;4mx", none, none, false, true, false},
        {"empty is reset", "\x1b[1;31m\x1b[mx", none, none, false, false, false},
    };
    // Compares just the fields that the kind uses, unlike describe(), which prints them all.
    const auto same = [](const TerminalColor& a, const TerminalColor& b) {
        return a.kind == b.kind && (a.kind != TerminalColor::Kind::Indexed || a.index == b.index) &&
               (a.kind != TerminalColor::Kind::Rgb || (a.red == b.red && a.green == b.green && a.blue == b.blue));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(2, 10, 10);
        screen.feed(c.output);
        const auto cell = screen.visible_cell(0, 0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->text, "x");
        EXPECT_TRUE(same(cell->foreground, c.foreground));
        EXPECT_TRUE(same(cell->background, c.background));
        EXPECT_EQ(cell->bold, c.bold);
        EXPECT_EQ(cell->underline, c.underline);
        EXPECT_EQ(cell->inverse, c.inverse);
    }
}

TEST(TerminalScreenModes, AListSetsEveryMode) {
    TerminalScreen screen(24, 80, 100);
    // ?25 is part of this list and shows the cursor; the second list switches it off, and the
    // cursor is hidden.
    screen.feed("\x1b[?1;2004;25;1049h");
    EXPECT_TRUE(screen.application_cursor());
    EXPECT_TRUE(screen.bracketed_paste());
    EXPECT_TRUE(screen.alternate_screen());
    screen.feed("\x1b[?1049;2004;25l");
    EXPECT_TRUE(screen.cursor_hidden());
    EXPECT_FALSE(screen.alternate_screen());
    EXPECT_FALSE(screen.bracketed_paste());
    // Mode 1 is missing from the second list and so stays on.
    EXPECT_TRUE(screen.application_cursor());
}

}  // namespace
}  // namespace trelvik
