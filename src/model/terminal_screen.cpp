#include "model/terminal_screen.hpp"

#include <utf8proc.h>
#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace trelvik {

namespace {

constexpr std::uint32_t kSecondHalf = static_cast<std::uint32_t>(-1);

bool blank(const VTermScreenCell& cell) { return cell.chars[0] == 0 || cell.chars[0] == ' '; }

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

// An empty cell in the default colours without attributes: what a row of the
// scrollback holds past the cells it keeps.
VTermScreenCell blank_cell() {
    VTermScreenCell cell{};
    cell.width = 1;
    cell.fg.type = VTERM_COLOR_DEFAULT_FG;
    cell.bg.type = VTERM_COLOR_DEFAULT_BG;
    return cell;
}

bool plain_blank(const VTermScreenCell& cell) {
    static const VTermScreenCellAttrs none{};
    return (cell.chars[0] == 0 || (cell.chars[0] == ' ' && cell.chars[1] == 0)) && cell.width == 1 &&
           VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && std::memcmp(&cell.attrs, &none, sizeof none) == 0;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    utf8proc_uint8_t buffer[4];
    const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// The answers that go back to the remote side: device attributes, status and
// cursor position. libvterm answers more (secondary attributes, private
// reports, mode and setting requests); those are not sent.
bool digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool allowed_answer(const std::string& body) {
    if (body == "?1;2c" || body == "0n") return true;
    if (body.empty() || body.back() != 'R') return false;
    const std::size_t semicolon = body.find(';');
    if (semicolon == std::string::npos) return false;
    return digits(body.substr(0, semicolon)) && digits(body.substr(semicolon + 1, body.size() - semicolon - 2));
}

}  // namespace

struct TerminalScreen::Impl {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    std::deque<std::vector<VTermScreenCell>> scrollback;  // newest first
    std::size_t limit = 0;
    std::size_t offset = 0;
    bool cursor_visible = true;
    bool alternate = false;
    bool probing = false;
    std::string output;  // what libvterm wrote back while parsing
    std::string probe;   // what it wrote for a mode probe

    VTermScreenCallbacks callbacks{};

    Impl(int rows, int columns, std::size_t scrollback_limit) : limit(scrollback_limit) {
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &Impl::on_output, this);
        screen = vterm_obtain_screen(vt);
        callbacks.settermprop = &Impl::on_termprop;
        callbacks.sb_pushline = &Impl::on_push;
        callbacks.sb_popline = &Impl::on_pop;
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Impl() { vterm_free(vt); }

    static void on_output(const char* bytes, std::size_t length, void* user) {
        auto* self = static_cast<Impl*>(user);
        (self->probing ? self->probe : self->output).append(bytes, length);
    }
    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) {
            self->alternate = value->boolean != 0;
            self->offset = 0;
        }
        return 1;
    }
    static int on_push(int columns, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->limit == 0) return 1;
        // At the limit the oldest line's storage takes the new line: no
        // allocation per line once the scrollback is full.
        std::vector<VTermScreenCell> line;
        if (self->scrollback.size() == self->limit) {
            line = std::move(self->scrollback.back());
            self->scrollback.pop_back();
        }
        // Blank cells at the end are not kept: a row reads blank past its end.
        int kept = columns;
        while (kept > 0 && plain_blank(cells[kept - 1])) --kept;
        line.assign(cells, cells + kept);
        self->scrollback.push_front(std::move(line));
        // Someone reading older lines keeps seeing the same ones.
        if (self->offset > 0) self->offset = std::min(self->offset + 1, self->scrollback.size());
        return 1;
    }
    static int on_pop(int columns, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->scrollback.empty()) return 0;
        const std::vector<VTermScreenCell>& line = self->scrollback.front();
        const VTermScreenCell empty = blank_cell();
        for (int c = 0; c < columns; ++c)
            cells[c] = static_cast<std::size_t>(c) < line.size() ? line[static_cast<std::size_t>(c)] : empty;
        self->scrollback.pop_front();
        self->offset = std::min(self->offset, self->scrollback.size());
        return 1;
    }

    int rows() const {
        int r = 0, c = 0;
        vterm_get_size(vt, &r, &c);
        return r;
    }
    int columns() const {
        int r = 0, c = 0;
        vterm_get_size(vt, &r, &c);
        return c;
    }

    // The raw cell at a visible row (as scrolled); false outside the grid.
    bool raw_cell(int row, int column, VTermScreenCell& cell) const {
        if (row < 0 || column < 0 || row >= rows() || column >= columns()) return false;
        const long line = static_cast<long>(row) - static_cast<long>(offset);
        if (line >= 0) return vterm_screen_get_cell(screen, VTermPos{static_cast<int>(line), column}, &cell) != 0;
        const std::vector<VTermScreenCell>& stored = scrollback[static_cast<std::size_t>(-line - 1)];
        if (static_cast<std::size_t>(column) < stored.size()) cell = stored[static_cast<std::size_t>(column)];
        else cell = blank_cell();
        return true;
    }
    bool second_half(int row, int column, const VTermScreenCell& cell) const {
        if (cell.chars[0] == kSecondHalf) return true;
        VTermScreenCell before{};
        return column > 0 && raw_cell(row, column - 1, before) && before.width == 2;
    }
    std::string probe_key(void (*press)(VTerm*)) {
        probing = true;
        press(vt);
        probing = false;
        std::string result;
        result.swap(probe);
        return result;
    }
};

TerminalScreen::TerminalScreen(std::uint16_t rows, std::uint16_t columns, std::size_t scrollback_limit)
    : impl_(std::make_unique<Impl>(rows, columns, scrollback_limit)) {}
TerminalScreen::~TerminalScreen() = default;
TerminalScreen::TerminalScreen(TerminalScreen&&) noexcept = default;
TerminalScreen& TerminalScreen::operator=(TerminalScreen&&) noexcept = default;

void TerminalScreen::feed(const std::uint8_t* bytes, std::size_t length) {
    // libvterm 0.1.4 crashes on a single write of a few megabytes (one "ssh-io"
    // reply may carry 2 MiB); it keeps its parser state between writes, so
    // slices cut anywhere parse the same.
    constexpr std::size_t kSlice = 64 * 1024;
    for (std::size_t at = 0; at < length; at += kSlice)
        vterm_input_write(impl_->vt, reinterpret_cast<const char*>(bytes) + at, std::min(kSlice, length - at));
}

std::vector<std::uint8_t> TerminalScreen::take_answers() {
    std::vector<std::uint8_t> answers;
    const std::string& out = impl_->output;
    std::size_t i = 0;
    while (i < out.size()) {
        if (out[i] != '\x1b' || i + 1 >= out.size() || out[i + 1] != '[') {
            ++i;
            continue;
        }
        std::size_t end = i + 2;
        while (end < out.size() && (static_cast<unsigned char>(out[end]) < 0x40 || static_cast<unsigned char>(out[end]) > 0x7e)) ++end;
        if (end >= out.size()) break;
        const std::string body = out.substr(i + 2, end - i - 1);
        if (allowed_answer(body)) answers.insert(answers.end(), out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        i = end + 1;
    }
    impl_->output.clear();
    return answers;
}

void TerminalScreen::resize(std::uint16_t rows, std::uint16_t columns) {
    vterm_set_size(impl_->vt, std::max<int>(rows, 1), std::max<int>(columns, 1));
    impl_->offset = std::min(impl_->offset, impl_->scrollback.size());
}

int TerminalScreen::rows() const { return impl_->rows(); }
int TerminalScreen::columns() const { return impl_->columns(); }

std::optional<TerminalCell> TerminalScreen::visible_cell(int row, int column) const {
    VTermScreenCell raw{};
    if (!impl_->raw_cell(row, column, raw) || impl_->second_half(row, column, raw)) return std::nullopt;
    TerminalCell cell;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) append_utf8(cell.text, raw.chars[i]);
    cell.width = raw.width == 2 ? 2 : 1;
    cell.foreground = convert(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
    cell.background = convert(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
    cell.bold = raw.attrs.bold;
    cell.underline = raw.attrs.underline != VTERM_UNDERLINE_OFF;
    cell.italic = raw.attrs.italic;
    cell.inverse = raw.attrs.reverse;
    cell.dim = false;  // libvterm keeps no faint attribute
    return cell;
}

TerminalPosition TerminalScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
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
    return !impl_->probe_key([](VTerm* vt) {
                       vterm_keyboard_start_paste(vt);
                       vterm_keyboard_end_paste(vt);
                   }).empty();
}

std::size_t TerminalScreen::scrollback_lines() const { return impl_->scrollback.size(); }
std::size_t TerminalScreen::scroll_offset() const { return impl_->offset; }
void TerminalScreen::set_scroll_offset(std::size_t offset) {
    impl_->offset = impl_->alternate ? 0 : std::min(offset, impl_->scrollback.size());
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
            VTermScreenCell raw{};
            if (!impl_->raw_cell(row, column, raw) || impl_->second_half(row, column, raw)) continue;
            if (blank(raw)) {
                line += ' ';
                runs_on = false;
            } else {
                for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) append_utf8(line, raw.chars[i]);
                kept = line.size();
                runs_on = column + raw.width - 1 >= last_column;
            }
        }
        line.resize(kept);
        text += line;
        if (row != end.row && !(to == last_column && runs_on)) text += '\n';
    }
    return text;
}

}  // namespace trelvik
