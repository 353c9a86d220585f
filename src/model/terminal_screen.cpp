#include "model/terminal_screen.hpp"

#include <vterm.h>

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/json/utf8.hpp"
#include "model/terminal_parser.hpp"

namespace trelvik {

namespace {

constexpr std::uint32_t kSecondHalf = static_cast<std::uint32_t>(-1);

// libvterm 0.1.4 gives a double-width line half the columns, none on a screen
// one column wide, and then puts the cursor left of column 0.
constexpr int kMinRows = 1;
constexpr int kMinColumns = 2;
// A cell keeps six characters; libvterm would keep every further combining
// mark of an endless run.
constexpr int kMaxMarks = 16;

bool is_mark(utf8proc_int32_t c) {
    const utf8proc_category_t category = utf8proc_category(c);
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_ME || category == UTF8PROC_CATEGORY_CF;
}

void append_number(std::string& out, int value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// One cell of the grid as the screen keeps it: the characters (the first one
// kSecondHalf on the right half of a wide character) and the pen it was
// written with.
struct Attributes {
    std::uint16_t bold : 1, underline : 2, italic : 1, blink : 1, reverse : 1, strike : 1, font : 4, protected_cell : 1,
        dwl : 1, dhl : 2;
};
struct Pen {
    VTermColor fg, bg;
    Attributes attrs;
};
struct Cell {
    std::uint32_t chars[VTERM_MAX_CHARS_PER_CELL];
    Pen pen;
};
using Row = std::vector<Cell>;

// An empty cell in the default colours without attributes: what a line of the
// scrollback holds past the cells it keeps.
Cell blank_cell() {
    Cell cell{};
    cell.pen.fg.type = VTERM_COLOR_DEFAULT_FG;
    cell.pen.bg.type = VTERM_COLOR_DEFAULT_BG;
    return cell;
}

bool blank(const Cell& cell) { return cell.chars[0] == 0 || cell.chars[0] == ' '; }

bool plain_blank(const Cell& cell) {
    const Attributes& a = cell.pen.attrs;
    return (cell.chars[0] == 0 || (cell.chars[0] == ' ' && cell.chars[1] == 0)) &&
           VTERM_COLOR_IS_DEFAULT_BG(&cell.pen.bg) && !a.bold && !a.underline && !a.italic && !a.blink && !a.reverse &&
           !a.strike && !a.font && !a.dwl && !a.dhl;
}

TerminalColor convert(const VTermColor& color, bool is_default) {
    TerminalColor out;
    if (is_default) return out;
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        out.kind = TerminalColor::Kind::Indexed;
        out.index = color.indexed.idx;
    } else {
        out.kind = TerminalColor::Kind::Rgb;
        out.red = color.rgb.red;
        out.green = color.rgb.green;
        out.blue = color.rgb.blue;
    }
    return out;
}

void append_chars(std::string& out, const Cell& cell) {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        if (cell.chars[i] < 0x80) out += static_cast<char>(cell.chars[i]);
        else json::append_utf8(out, cell.chars[i]);
    }
}

}  // namespace

// libvterm keeps the cursor, the modes and the pen (it reads only what our
// parser hands it, below); the grid is kept here, on libvterm's state
// callbacks, rather than in its screen layer: that layer moves the whole grid
// for every line feed and reads every cell of a line that leaves the top once
// more to hand it over, which made the scrollback cost about a third of the
// parsing. Here the grid is a list
// of rows: a line feed rotates the rows, and the line leaving the top moves
// whole into a ring of preallocated lines, whose oldest line becomes the new
// empty row. What the grid holds and shows is what libvterm's screen layer
// would hold and show (a test compares the two on the same output).
struct TerminalScreen::Impl final : TerminalParser::Handler {
    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    int rows = 0;
    int columns = 0;
    std::vector<Row> buffers[2];  // the normal and the alternate screen
    int current = 0;              // index of the screen in use
    Pen pen{};                    // what new cells are written with
    bool global_reverse = false;

    // The scrollback: a ring of `limit` lines, newest at `newest`; a line keeps
    // its cells up to the last one that is not a plain blank.
    std::vector<Row> ring;
    std::size_t limit = 0;
    std::size_t newest = 0;
    std::size_t count = 0;
    std::size_t offset = 0;

    bool cursor_visible = true;
    bool alternate = false;
    bool probing = false;
    std::string output;  // what libvterm wrote back while parsing
    std::string probe;   // what it wrote for a mode probe

    VTermStateCallbacks callbacks{};

    // libvterm 0.1.4 loops for ever on REP (CSI n b) when the character it
    // would repeat has no width: before anything was printed (also after
    // DECALN only, which fills the screen without setting that character), or
    // after a lone combining or other zero-width character (one that does not
    // join a cell: first output, after a cursor move or a reset). Such a REP
    // would repeat nothing visible, so it is dropped. `repeat_width` is the
    // width of the last glyph libvterm put, which is what it would repeat.
    int repeat_width = 0;
    int marks = 0;  // combining marks in a row since the last other character

    TerminalParser parser{*this};
    std::string pending;  // canonical output not yet handed to libvterm

    Impl(int initial_rows, int initial_columns, std::size_t scrollback_limit)
        : rows(std::max(initial_rows, kMinRows)),
          columns(std::max(initial_columns, kMinColumns)),
          ring(scrollback_limit),
          limit(scrollback_limit) {
        newest = limit == 0 ? 0 : limit - 1;
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &Impl::on_output, this);
        state = vterm_obtain_state(vt);
        for (auto& buffer : buffers)
            buffer.assign(static_cast<std::size_t>(rows), Row(static_cast<std::size_t>(columns), blank_pen()));
        callbacks.putglyph = &Impl::on_glyph;
        callbacks.scrollrect = &Impl::on_scroll;
        callbacks.erase = &Impl::on_erase;
        callbacks.setpenattr = &Impl::on_pen;
        callbacks.settermprop = &Impl::on_termprop;
        callbacks.resize = &Impl::on_resize;
        callbacks.setlineinfo = &Impl::on_lineinfo;
        vterm_state_set_callbacks(state, &callbacks, this);
        vterm_state_reset(state, 1);
    }
    ~Impl() { vterm_free(vt); }

    std::vector<Row>& grid() { return buffers[current]; }
    const std::vector<Row>& grid() const { return buffers[current]; }
    const Row& stored(std::size_t age) const { return ring[(newest + limit - age) % limit]; }

    // An erased cell takes the whole pen, attributes included.
    void paint_blank(Cell& cell, const VTermLineInfo* info) const {
        cell.chars[0] = 0;
        cell.pen = pen;
        cell.pen.attrs.dwl = info->doublewidth;
        cell.pen.attrs.dhl = info->doubleheight;
    }
    Cell blank_pen() const {
        Cell cell{};
        cell.pen = pen;
        return cell;
    }

    static void on_output(const char* bytes, std::size_t length, void* user) {
        auto* self = static_cast<Impl*>(user);
        (self->probing ? self->probe : self->output).append(bytes, length);
    }

    static int on_glyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->repeat_width = info->width;
        if (pos.row < 0 || pos.row >= self->rows || pos.col < 0 || pos.col >= self->columns) return 0;
        Row& row = self->grid()[static_cast<std::size_t>(pos.row)];
        Cell& cell = row[static_cast<std::size_t>(pos.col)];
        int i = 0;
        for (; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i] != 0; ++i) cell.chars[i] = info->chars[i];
        if (i > 0) cell.pen = self->pen;
        if (i < VTERM_MAX_CHARS_PER_CELL) cell.chars[i] = 0;
        for (int c = 1; c < info->width && pos.col + c < self->columns; ++c)
            row[static_cast<std::size_t>(pos.col + c)].chars[0] = kSecondHalf;
        cell.pen.attrs.protected_cell = info->protected_cell;
        cell.pen.attrs.dwl = info->dwl;
        cell.pen.attrs.dhl = static_cast<std::uint16_t>(info->dhl & 3);
        return 1;
    }

    static int on_erase(VTermRect rect, int selective, void* user) {
        auto* self = static_cast<Impl*>(user);
        // While the screen shrinks, rows past libvterm's new height are not erased:
        // they are about to go.
        int state_rows = 0, state_columns = 0;
        vterm_get_size(self->vt, &state_rows, &state_columns);
        const int last = std::min({self->rows, state_rows, rect.end_row});
        for (int r = std::max(rect.start_row, 0); r < last; ++r) {
            const VTermLineInfo* info = vterm_state_get_lineinfo(self->state, r);
            Row& row = self->grid()[static_cast<std::size_t>(r)];
            for (int c = std::max(rect.start_col, 0); c < rect.end_col && c < self->columns; ++c) {
                Cell& cell = row[static_cast<std::size_t>(c)];
                if (selective && cell.pen.attrs.protected_cell) continue;
                self->paint_blank(cell, info);
            }
        }
        return 1;
    }

    // Keeps a line leaving the top of the normal screen; hands back the storage
    // of the oldest line (or a new one), sized to the grid, to become the empty row.
    void push_line(Row& row) {
        if (limit == 0) return;
        if (global_reverse)
            for (Cell& cell : row) cell.pen.attrs.reverse = !cell.pen.attrs.reverse;
        std::size_t kept = row.size();
        while (kept > 0 && plain_blank(row[kept - 1])) --kept;
        newest = (newest + 1) % limit;
        std::swap(ring[newest], row);
        ring[newest].resize(kept);
        row.resize(static_cast<std::size_t>(columns));
        if (count < limit) ++count;
        // Someone reading older lines keeps seeing the same ones.
        if (offset > 0) offset = std::min(offset + 1, count);
    }

    static int on_move(VTermRect dest, VTermRect src, void* user) {
        auto* self = static_cast<Impl*>(user);
        std::vector<Row>& grid = self->grid();
        if (dest.start_row == 0 && dest.start_col == 0 && dest.end_col == self->columns && self->current == 0)
            for (int r = 0; r < src.start_row; ++r) self->push_line(grid[static_cast<std::size_t>(r)]);
        const int downward = src.start_row - dest.start_row;
        if (dest.start_col == 0 && src.start_col == 0 && dest.end_col == self->columns &&
            src.end_col == self->columns) {
            // Whole rows: turn the list; the rows rotated past the edge land
            // where the erase that follows clears.
            const auto first = grid.begin() + std::min(dest.start_row, src.start_row);
            const auto last = grid.begin() + std::max(dest.end_row, src.end_row);
            if (downward > 0) std::rotate(first, first + downward, last);
            else if (downward < 0) std::rotate(first, last + downward, last);
            return 1;
        }
        const int width = src.end_col - src.start_col;
        const auto copy_row = [&](int r) {
            Row& to = grid[static_cast<std::size_t>(r)];
            const Row& from = grid[static_cast<std::size_t>(r + downward)];
            std::memmove(to.data() + dest.start_col, from.data() + src.start_col,
                         static_cast<std::size_t>(width) * sizeof(Cell));
        };
        if (downward < 0)
            for (int r = dest.end_row - 1; r >= dest.start_row; --r) copy_row(r);
        else
            for (int r = dest.start_row; r < dest.end_row; ++r) copy_row(r);
        return 1;
    }

    static int on_scroll(VTermRect rect, int downward, int rightward, void* user) {
        // libvterm keeps a scroll region that no longer fits after the screen
        // shrank; the part outside the grid is not there to move.
        const auto* self = static_cast<const Impl*>(user);
        rect.start_row = std::max(rect.start_row, 0);
        rect.start_col = std::max(rect.start_col, 0);
        rect.end_row = std::min(rect.end_row, self->rows);
        rect.end_col = std::min(rect.end_col, self->columns);
        if (rect.start_row >= rect.end_row || rect.start_col >= rect.end_col) return 1;
        vterm_scroll_rect(rect, downward, rightward, &Impl::on_move, &Impl::on_erase, user);
        return 1;
    }

    static int on_pen(VTermAttr attr, VTermValue* value, void* user) {
        Pen& pen = static_cast<Impl*>(user)->pen;
        Attributes& a = pen.attrs;
        switch (attr) {
            case VTERM_ATTR_BOLD: a.bold = value->boolean != 0; return 1;
            case VTERM_ATTR_UNDERLINE: a.underline = static_cast<std::uint16_t>(value->number & 3); return 1;
            case VTERM_ATTR_ITALIC: a.italic = value->boolean != 0; return 1;
            case VTERM_ATTR_BLINK: a.blink = value->boolean != 0; return 1;
            case VTERM_ATTR_REVERSE: a.reverse = value->boolean != 0; return 1;
            case VTERM_ATTR_STRIKE: a.strike = value->boolean != 0; return 1;
            case VTERM_ATTR_FONT: a.font = static_cast<std::uint16_t>(value->number & 15); return 1;
            case VTERM_ATTR_FOREGROUND: pen.fg = value->color; return 1;
            case VTERM_ATTR_BACKGROUND: pen.bg = value->color; return 1;
            default: return 0;
        }
    }

    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
        if (prop == VTERM_PROP_REVERSE) self->global_reverse = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) {
            self->current = value->boolean ? 1 : 0;
            self->alternate = value->boolean != 0;
            self->offset = 0;
        }
        return 1;
    }

    static int on_lineinfo(int r, const VTermLineInfo* now, const VTermLineInfo* before, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (r < 0 || r >= self->rows) return 1;
        if (now->doublewidth != before->doublewidth || now->doubleheight != before->doubleheight) {
            for (Cell& cell : self->grid()[static_cast<std::size_t>(r)]) {
                cell.pen.attrs.dwl = now->doublewidth;
                cell.pen.attrs.dhl = now->doubleheight;
            }
            // A double-width line shows only its left half.
            if (now->doublewidth) on_erase(VTermRect{r, r + 1, self->columns / 2, self->columns}, 0, user);
        }
        return 1;
    }

    bool row_is_empty_from(const Row& row, int column) const {
        for (int c = column; c < columns; ++c)
            if (row[static_cast<std::size_t>(c)].chars[0] != 0) return false;
        return true;
    }

    static int on_resize(int new_rows, int new_columns, VTermPos* delta, void* user) {
        auto* self = static_cast<Impl*>(user);
        const bool on_alternate = self->current == 1;
        const int old_rows = self->rows;
        if (!on_alternate && new_rows < old_rows) {
            // Fewer rows: the lines above the last written one (or the cursor)
            // that no longer fit go to the scrollback.
            VTermPos cursor{};
            vterm_state_get_cursorpos(self->state, &cursor);
            int r = old_rows - 1;
            for (; r >= new_rows; --r)
                if (!self->row_is_empty_from(self->grid()[static_cast<std::size_t>(r)], 0) || cursor.row == r) break;
            const int first_blank_row = r + 1;
            if (first_blank_row > new_rows) {
                on_scroll(VTermRect{0, old_rows, 0, self->columns}, first_blank_row - new_rows, 0, user);
                delta->row -= first_blank_row - new_rows;
            }
        }
        for (auto& buffer : self->buffers) {
            for (Row& row : buffer) row.resize(static_cast<std::size_t>(new_columns), self->blank_pen());
            buffer.resize(static_cast<std::size_t>(new_rows),
                          Row(static_cast<std::size_t>(new_columns), self->blank_pen()));
        }
        self->rows = new_rows;
        self->columns = new_columns;
        if (new_rows > old_rows && !on_alternate) {
            // More rows: lines come back from the scrollback at the top.
            for (int wanted = new_rows - old_rows; wanted > 0 && self->count > 0; --wanted) {
                on_scroll(VTermRect{0, self->rows, 0, self->columns}, -1, 0, user);
                const Row& line = self->ring[self->newest];
                Row& top = self->grid()[0];
                const Cell empty = blank_cell();
                for (int c = 0; c < self->columns;) {
                    const Cell& from =
                        static_cast<std::size_t>(c) < line.size() ? line[static_cast<std::size_t>(c)] : empty;
                    // As libvterm puts a line back: characters, colours and
                    // attributes, not the erased cell's protection and line size.
                    Cell& to = top[static_cast<std::size_t>(c)];
                    const Attributes kept_attrs = to.pen.attrs;
                    to = from;
                    to.pen.attrs.reverse = from.pen.attrs.reverse != self->global_reverse;
                    to.pen.attrs.protected_cell = kept_attrs.protected_cell;
                    to.pen.attrs.dwl = kept_attrs.dwl;
                    to.pen.attrs.dhl = kept_attrs.dhl;
                    const bool wide = static_cast<std::size_t>(c) + 1 < line.size() &&
                                      line[static_cast<std::size_t>(c) + 1].chars[0] == kSecondHalf &&
                                      c + 1 < self->columns;
                    if (wide) top[static_cast<std::size_t>(c) + 1].chars[0] = kSecondHalf;
                    c += wide ? 2 : 1;
                }
                self->newest = (self->newest + self->limit - 1) % self->limit;
                --self->count;
                self->offset = std::min(self->offset, self->count);
                ++delta->row;
            }
        }
        return 1;
    }

    // The cell at a visible row (as scrolled); false outside the grid.
    const Cell* raw_cell(int row, int column, Cell& spare) const {
        if (row < 0 || column < 0 || row >= rows || column >= columns) return nullptr;
        const long line = static_cast<long>(row) - static_cast<long>(offset);
        if (line >= 0) {
            const Cell& cell = grid()[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)];
            if (!global_reverse) return &cell;
            spare = cell;
            spare.pen.attrs.reverse = !spare.pen.attrs.reverse;
            return &spare;
        }
        const Row& kept = stored(static_cast<std::size_t>(-line - 1));
        if (static_cast<std::size_t>(column) < kept.size()) return &kept[static_cast<std::size_t>(column)];
        spare = blank_cell();
        return &spare;
    }
    // Two columns wide when the next cell of its line holds its right half (a
    // line of the scrollback may be wider than the grid is now).
    int cell_width(int row, int column) const {
        const long line = static_cast<long>(row) - static_cast<long>(offset);
        const Row& cells =
            line >= 0 ? grid()[static_cast<std::size_t>(line)] : stored(static_cast<std::size_t>(-line - 1));
        const auto next = static_cast<std::size_t>(column) + 1;
        return next < cells.size() && cells[next].chars[0] == kSecondHalf ? 2 : 1;
    }
    // What libvterm writes while `run` runs is returned, not sent.
    template <typename Run>
    std::string capture(Run run) {
        probing = true;
        run();
        probing = false;
        std::string result;
        result.swap(probe);
        return result;
    }
    std::string probe_key(void (*press)(VTerm*)) {
        return capture([&] { press(vt); });
    }
    // Feeds our own sequence to libvterm and returns its answer.
    std::string ask(std::string_view bytes) {
        return capture([&] { vterm_input_write(vt, bytes.data(), bytes.size()); });
    }

    // libvterm 0.1.4 keeps the scroll region and the left/right margins across a
    // resize; a region that starts below the new height (or margins right of the
    // new width) makes its next line feed or insert read and write outside its
    // tables. So after a resize both go back to the full screen, as terminals
    // do anyway (the program redraws on the size change). Margins switched off
    // by the remote side are kept too and come back when it switches them on,
    // so they are reset as well. The cursor stays where it is and the pen is not
    // touched; the program's own saved cursor (DECSC) is left alone, which is
    // why the cursor is put back by position rather than saved and restored.
    void reset_margins_after_resize() {
        const bool margins_on = ask("\x1b[?69$p") == "\x1b[?69;1$y";
        if (!margins_on) ask("\x1b[?69h");
        const std::string region = ask("\x1bP$qr\x1b\\");
        const std::string sides = ask("\x1bP$qs\x1b\\");
        const bool full = region == "\x1bP1$r1;" + std::to_string(rows) + "r\x1b\\" &&
                          sides == "\x1bP1$r1;" + std::to_string(columns) + "s\x1b\\";
        if (!full) {
            VTermPos cursor{};
            vterm_state_get_cursorpos(state, &cursor);
            // Both resets put the cursor home; with the region gone, a cursor
            // position (even under origin mode) is one on the whole screen.
            ask("\x1b[r\x1b[s\x1b[" + std::to_string(std::clamp(cursor.row, 0, rows - 1) + 1) + ";" +
                std::to_string(std::clamp(cursor.col, 0, columns - 1) + 1) + "H");
        }
        if (!margins_on) ask("\x1b[?69l");
    }

    void write(const char* bytes, std::size_t length) {
        // libvterm 0.1.4 crashes on a single write of a few megabytes (one
        // "ssh-io" reply may carry 2 MiB); it keeps its parser state between
        // writes, so slices cut anywhere parse the same.
        constexpr std::size_t kSlice = 64 * 1024;
        for (std::size_t at = 0; at < length; at += kSlice)
            vterm_input_write(vt, bytes + at, std::min(kSlice, length - at));
    }

    void flush() {
        write(pending.data(), pending.size());
        pending.clear();
    }

    // What the parser hands on becomes output libvterm handles correctly, in
    // one canonical 7-bit form: text as valid UTF-8, the controls it knows, and
    // the sequences it handles with their parameters bounded; everything else
    // is dropped. Its own parser then never meets what it gets wrong (more than
    // 16 parameters, numbers that overflow, malformed UTF-8, C1 code points
    // as characters, strings).
    void print(std::string_view text) override {
        std::size_t from = 0;
        std::size_t at = 0;
        // Plain ASCII, eight bytes at a time, holds no mark.
        for (std::uint64_t word = 0; at + 8 <= text.size(); at += 8) {
            std::memcpy(&word, text.data() + at, 8);
            if ((word & 0x8080808080808080u) != 0) break;
            marks = 0;
        }
        while (at < text.size()) {
            if (static_cast<unsigned char>(text[at]) < 0x80) {
                marks = 0;
                ++at;
                continue;
            }
            utf8proc_int32_t c = 0;
            const auto length =
                static_cast<std::size_t>(utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + at,
                                                          static_cast<utf8proc_ssize_t>(text.size() - at), &c));
            if (!is_mark(c)) marks = 0;
            else if (marks < kMaxMarks) ++marks;
            else {
                pending.append(text.substr(from, at - from));
                from = at + length;
            }
            at += length;
        }
        pending.append(text.substr(from));
    }

    void execute(char32_t control) override {
        switch (control) {
            case 0x07:  // BEL
            case 0x08:  // BS
            case 0x09:  // HT
            case 0x0A:  // LF
            case 0x0B:  // VT
            case 0x0C:  // FF
            case 0x0D:  // CR
            case 0x0E:  // SO
            case 0x0F:  // SI
                pending += static_cast<char>(control);
                return;
            // C1 controls that libvterm knows, in their 7-bit form.
            case 0x84:
                pending +=
                    "\x1b"
                    "D";
                return;  // IND
            case 0x85:
                pending +=
                    "\x1b"
                    "E";
                return;                             // NEL
            case 0x88: pending += "\x1bH"; return;  // HTS
            case 0x8D: pending += "\x1bM"; return;  // RI
            default: return;
        }
    }

    void escape(const TerminalParser::Sequence& sequence) override {
        const char final = sequence.final;
        if (sequence.intermediate_count == 0) {
            switch (final) {
                case '7':  // DECSC
                case '=':  // DECKPAM
                case '>':  // DECKPNM
                case 'c':  // RIS
                case 'D':  // IND
                case 'E':  // NEL
                case 'H':  // HTS
                case 'M':  // RI
                case 'n':  // LS2
                case 'o':  // LS3
                    pending += '\x1b';
                    pending += final;
                    return;
                case '8':  // DECRC
                    pending +=
                        "\x1b"
                        "8";
                    restored_cursor();
                    return;
                default: return;
            }
        }
        const char intermediate = sequence.intermediate();
        if (intermediate == '#' && final == '8') {
            // DECALN puts glyphs without making one of them the character REP repeats.
            flush();
            const int kept = repeat_width;
            write("\x1b#8", 3);
            repeat_width = kept;
        } else if (intermediate == '#' && final >= '3' && final <= '6') {
            pending += "\x1b#";
            pending += final;
        } else if ((intermediate == '(' || intermediate == ')' || intermediate == '*' || intermediate == '+') &&
                   (final == '0' || final == 'A' || final == 'B')) {
            // A character set for G0 to G3, of those libvterm has (its parser
            // reads ESC ( [ as a CSI, whatever came between).
            pending += '\x1b';
            pending += intermediate;
            pending += final;
        }
    }

    void control_sequence(const TerminalParser::Sequence& sequence) override {
        if (sequence.intermediate_count > 1) return;
        const char leader = sequence.leader;
        const char intermediate = sequence.intermediate();
        const char final = sequence.final;
        if (leader == 0 && intermediate == 0 && final == 'm') {
            select_graphic_rendition(sequence);
            return;
        }
        if (sequence.has_joined()) return;  // sub-parameters belong to SGR only
        if (leader == 0 && intermediate == 0) {
            switch (final) {
                case '@':  // ICH
                case 'A':  // CUU
                case 'B':  // CUD
                case 'C':  // CUF
                case 'D':  // CUB
                case 'E':  // CNL
                case 'F':  // CPL
                case 'G':  // CHA
                case 'I':  // CHT
                case 'J':  // ED
                case 'K':  // EL
                case 'L':  // IL
                case 'M':  // DL
                case 'P':  // DCH
                case 'S':  // SU
                case 'T':  // SD
                case 'X':  // ECH
                case 'Z':  // CBT
                case '`':  // HPA
                case 'a':  // HPR
                case 'd':  // VPA
                case 'e':  // VPR
                case 'g':  // TBC
                case 'j':  // HPB
                case 'k':  // VPB
                    sequence_with(sequence, 1);
                    return;
                case 'H':  // CUP
                case 'f':  // HVP
                case 'r':  // DECSTBM
                case 's':  // DECSLRM
                    sequence_with(sequence, 2);
                    return;
                case 'b': repeat(sequence); return;
                // The queries answered: device attributes, status and cursor
                // position. libvterm would answer more (secondary attributes,
                // private reports, mode and setting requests); those stay out.
                case 'c':  // DA
                    if (sequence.value(0, 0) == 0) pending += "\x1b[c";
                    return;
                case 'n':  // DSR: status and cursor position
                    if (sequence.value(0, 0) == 5 || sequence.value(0, 0) == 6) sequence_with(sequence, 1);
                    return;
                case 'h':  // SM
                case 'l':  // RM
                    modes(sequence);
                    return;
                default: return;
            }
        }
        if (leader == '?' && intermediate == 0) {
            if (final == 'J' || final == 'K') sequence_with(sequence, 1);  // DECSED, DECSEL
            else if (final == 'h' || final == 'l') modes(sequence);        // DECSET, DECRST
            return;
        }
        if (leader == 0 && (((intermediate == ' ' || intermediate == '"') && final == 'q') ||  // DECSCUSR, DECSCA
                            (intermediate == '\'' && (final == '}' || final == '~'))))         // DECIC, DECDC
            sequence_with(sequence, 1);
    }

    // The sequence with its first `count` parameters (libvterm reads no more).
    void sequence_with(const TerminalParser::Sequence& sequence, std::size_t count) {
        pending += "\x1b[";
        if (sequence.leader != 0) pending += sequence.leader;
        for (std::size_t i = 0; i < std::min(count, sequence.count); ++i) {
            if (i > 0) pending += ';';
            if (sequence.values[i] >= 0) append_number(pending, sequence.values[i]);
        }
        if (sequence.intermediate() != 0) pending += sequence.intermediate();
        pending += sequence.final;
    }

    // libvterm sets the first mode of a list only: each goes on its own.
    void modes(const TerminalParser::Sequence& sequence) {
        for (std::size_t i = 0; i < sequence.count; ++i) {
            const int mode = sequence.values[i];
            if (mode < 0) continue;
            pending += "\x1b[";
            if (sequence.leader != 0) pending += sequence.leader;
            append_number(pending, mode);
            pending += sequence.final;
            // Leaving the alternate screen or DECRC as a mode restores the cursor.
            if (sequence.leader == '?' && sequence.final == 'l' && (mode == 1048 || mode == 1049)) restored_cursor();
        }
    }

    void repeat(const TerminalParser::Sequence& sequence) {
        flush();
        if (repeat_width <= 0) return;
        std::string rep = "\x1b[";
        append_number(rep, std::min(sequence.value(0, 1), columns));
        rep += 'b';
        write(rep.data(), rep.size());
    }

    // SGR as libvterm reads it right: the attributes it knows, a colour of the
    // 256 or an RGB colour only with all its numbers (in the semicolon or the
    // colon form), at most 16 parameters a sequence.
    void select_graphic_rendition(const TerminalParser::Sequence& sequence) {
        if (sequence.count == 0) {
            pending += "\x1b[m";
            return;
        }
        std::size_t used = 0;  // parameters in the sequence begun
        const auto add = [&](std::initializer_list<int> values, char separator) {
            if (used > 0 && used + values.size() <= 16) {
                pending += ';';
            } else {
                if (used > 0) pending += 'm';
                pending += "\x1b[";
                used = 0;
            }
            used += values.size();
            bool first = true;
            for (int value : values) {
                if (!first) pending += separator;
                first = false;
                append_number(pending, value);
            }
        };
        const auto byte = [](int value) { return std::clamp(value, 0, 255); };
        for (std::size_t i = 0; i < sequence.count;) {
            std::size_t end = i + 1;  // past the parameter and its sub-parameters
            while (end < sequence.count && sequence.joined[end - 1]) ++end;
            const int code = sequence.value(i, 0);
            const auto sub = [&](std::size_t k) { return sequence.value(i + 1 + k, -1); };
            const std::size_t subs = end - i - 1;
            if (subs > 0) {
                if (code == 4) {
                    if (sub(0) >= 0 && sub(0) <= 3) add({4, sub(0)}, ':');
                    else add({4}, ';');
                } else if ((code == 38 || code == 48) && sub(0) == 5 && subs >= 2) {
                    add({code, 5, byte(sub(1))}, ';');
                } else if ((code == 38 || code == 48) && sub(0) == 2 && subs >= 4) {
                    const std::size_t red = subs >= 5 ? 2 : 1;  // after a colour space, if given
                    add({code, 2, byte(sub(red)), byte(sub(red + 1)), byte(sub(red + 2))}, ';');
                } else if (known_rendition(code)) {
                    add({code}, ';');
                }
                i = end;
                continue;
            }
            if (code == 38 || code == 48) {
                const int kind = sequence.value(i + 1, -1);
                if (kind == 5 && i + 2 < sequence.count) {
                    add({code, 5, byte(sequence.value(i + 2, 0))}, ';');
                    i += 3;
                    continue;
                }
                if (kind == 2 && i + 4 < sequence.count) {
                    add({code, 2, byte(sequence.value(i + 2, 0)), byte(sequence.value(i + 3, 0)),
                         byte(sequence.value(i + 4, 0))},
                        ';');
                    i += 5;
                    continue;
                }
                break;  // an incomplete colour: the rest cannot be read
            }
            if (known_rendition(code)) add({code}, ';');
            i = end;
        }
        if (used > 0) pending += 'm';
    }
    static bool known_rendition(int code) {
        return code <= 1 || code == 3 || code == 4 || code == 5 || code == 7 || (code >= 9 && code <= 19) ||
               code == 21 || code == 22 || code == 23 || code == 24 || code == 25 || code == 27 || code == 29 ||
               (code >= 30 && code <= 37) || code == 39 || (code >= 40 && code <= 47) || code == 49 ||
               (code >= 90 && code <= 97) || (code >= 100 && code <= 107);
    }

    // libvterm keeps the saved cursor as it was, also after a shrink, and
    // puts it back there; it goes to the nearest cell of the screen.
    void restored_cursor() {
        flush();
        keep_cursor_inside();
    }

    void keep_cursor_inside() {
        VTermPos cursor{};
        vterm_state_get_cursorpos(state, &cursor);
        if (cursor.row >= 0 && cursor.row < rows && cursor.col >= 0 && cursor.col < columns) return;
        int row = std::clamp(cursor.row, 0, rows - 1) + 1;
        int column = std::clamp(cursor.col, 0, columns - 1) + 1;
        // Under origin mode a cursor position counts from the region's corner.
        if (ask("\x1b[?6$p") == "\x1b[?6;1$y") {
            row -= first_number(ask("\x1bP$qr\x1b\\")) - 1;
            column -= first_number(ask("\x1bP$qs\x1b\\")) - 1;
        }
        ask("\x1b[" + std::to_string(std::max(row, 1)) + ";" + std::to_string(std::max(column, 1)) + "H");
    }
    // The first number of a status report ("ESC P 1 $ r top;bottom r ESC \\").
    static int first_number(const std::string& report) {
        const std::size_t start = report.find("$r");
        if (start == std::string::npos) return 1;
        int value = 0;
        for (std::size_t i = start + 2; i < report.size() && report[i] >= '0' && report[i] <= '9'; ++i)
            value = value * 10 + (report[i] - '0');
        return std::max(value, 1);
    }
};

TerminalScreen::TerminalScreen(std::uint16_t rows, std::uint16_t columns, std::size_t scrollback_limit)
    : impl_(std::make_unique<Impl>(rows, columns, scrollback_limit)) {}
TerminalScreen::~TerminalScreen() = default;
TerminalScreen::TerminalScreen(TerminalScreen&&) noexcept = default;
TerminalScreen& TerminalScreen::operator=(TerminalScreen&&) noexcept = default;

void TerminalScreen::feed(const std::uint8_t* bytes, std::size_t length) {
    impl_->parser.feed(bytes, length);
    impl_->flush();
    impl_->keep_cursor_inside();
}

// Only the queries a terminal must answer reach libvterm (device attributes,
// status and cursor position; see control_sequence), so all it wrote goes back.
std::vector<std::uint8_t> TerminalScreen::take_answers() {
    std::vector<std::uint8_t> answers(impl_->output.begin(), impl_->output.end());
    impl_->output.clear();
    return answers;
}

void TerminalScreen::resize(std::uint16_t rows, std::uint16_t columns) {
    vterm_set_size(impl_->vt, std::max<int>(rows, kMinRows), std::max<int>(columns, kMinColumns));
    impl_->reset_margins_after_resize();
    // Lines that go to the scrollback take the cursor up with them, in
    // libvterm past the top when it stood above them.
    impl_->keep_cursor_inside();
    impl_->offset = std::min(impl_->offset, impl_->count);
}

int TerminalScreen::rows() const { return impl_->rows; }
int TerminalScreen::columns() const { return impl_->columns; }

std::optional<TerminalCell> TerminalScreen::visible_cell(int row, int column) const {
    Cell spare;
    const Cell* raw = impl_->raw_cell(row, column, spare);
    if (raw == nullptr || raw->chars[0] == kSecondHalf) return std::nullopt;
    TerminalCell cell;
    append_chars(cell.text, *raw);
    cell.width = static_cast<std::uint8_t>(impl_->cell_width(row, column));
    cell.foreground = convert(raw->pen.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw->pen.fg));
    cell.background = convert(raw->pen.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw->pen.bg));
    cell.bold = raw->pen.attrs.bold;
    cell.underline = raw->pen.attrs.underline != VTERM_UNDERLINE_OFF;
    cell.italic = raw->pen.attrs.italic;
    cell.inverse = raw->pen.attrs.reverse;
    cell.dim = false;  // libvterm keeps no faint attribute
    return cell;
}

TerminalPosition TerminalScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(impl_->state, &pos);
    return {pos.row, pos.col};
}
bool TerminalScreen::cursor_hidden() const { return !impl_->cursor_visible; }
bool TerminalScreen::alternate_screen() const { return impl_->alternate; }

// libvterm keeps these modes to itself; the bytes it would send for a key
// show them.
bool TerminalScreen::application_cursor() const {
    return impl_->probe_key([](VTerm* vt) { vterm_keyboard_key(vt, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
}
bool TerminalScreen::bracketed_paste() const {
    return !impl_
                ->probe_key([](VTerm* vt) {
                    vterm_keyboard_start_paste(vt);
                    vterm_keyboard_end_paste(vt);
                })
                .empty();
}

std::size_t TerminalScreen::scrollback_lines() const { return impl_->count; }
std::size_t TerminalScreen::scroll_offset() const { return impl_->offset; }
void TerminalScreen::set_scroll_offset(std::size_t offset) {
    impl_->offset = impl_->alternate ? 0 : std::min(offset, impl_->count);
}

std::string TerminalScreen::text_between(TerminalPosition start, TerminalPosition end) const {
    if (end.row < start.row || (end.row == start.row && end.column < start.column)) std::swap(start, end);
    const int last_column = columns() - 1;
    std::string text;
    for (int row = std::max(start.row, 0); row <= end.row && row < rows(); ++row) {
        const int from = row == start.row ? start.column : 0;
        const int to = row == end.row ? std::min(end.column, last_column) : last_column;
        std::string line;
        std::size_t kept = 0;  // length without trailing blanks
        bool runs_on = false;
        for (int column = std::max(from, 0); column <= to; ++column) {
            Cell spare;
            const Cell* raw = impl_->raw_cell(row, column, spare);
            if (raw == nullptr || raw->chars[0] == kSecondHalf) continue;
            if (blank(*raw)) {
                line += ' ';
                runs_on = false;
            } else {
                append_chars(line, *raw);
                kept = line.size();
                runs_on = column + impl_->cell_width(row, column) - 1 >= last_column;
            }
        }
        line.resize(kept);
        text += line;
        if (row != end.row && !(to == last_column && runs_on)) text += '\n';
    }
    return text;
}

}  // namespace trelvik
