// Remote output reaches the SSH console's screen as it comes: in chunks, with
// resizes of the window and scrolling back between them. The input is read as
//   rows, columns, scrollback limit, then operations:
//   0x00-0xEF  feed the next that many bytes
//   0xF0-0xF3  resize (the next two bytes: rows, columns)
//   0xF4-0xF7  scroll back (the next byte: lines)
//   0xF8-0xFB  take the answers, ask the modes, copy a selection
//   0xFC-0xFF  feed the rest at once
// Whatever the bytes, feeding returns (libFuzzer's timeout catches a hang), the
// cursor stays on the screen, every cell reads as a character of one or two
// columns, the scrollback keeps within its limit and the answers are those a
// terminal gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/json/utf8.hpp"
#include "model/terminal_screen.hpp"

namespace {

using trelvik::TerminalScreen;

void require(bool condition) {
    if (!condition) std::abort();
}

void check_state(const TerminalScreen& screen, std::size_t limit) {
    const auto cursor = screen.cursor();
    require(cursor.row >= 0 && cursor.row < screen.rows());
    require(cursor.column >= 0 && cursor.column < screen.columns());
    require(screen.scrollback_lines() <= limit);
    require(screen.scroll_offset() <= screen.scrollback_lines());
    if (screen.alternate_screen()) require(screen.scroll_offset() == 0);
}

void check_cells(const TerminalScreen& screen) {
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const auto cell = screen.visible_cell(row, column);
            if (!cell) {
                require(column > 0);  // only the right half of a wide character
                continue;
            }
            require(cell->width == 1 || cell->width == 2);
            require(trelvik::json::is_valid_utf8(cell->text));
        }
        require(!screen.visible_cell(row, screen.columns()));
        require(!screen.visible_cell(row, -1));
    }
    require(!screen.visible_cell(screen.rows(), 0));
    require(trelvik::json::is_valid_utf8(screen.text_between({0, 0}, {screen.rows() - 1, screen.columns() - 1})));
}

// Device attributes, status and cursor position, nothing else.
void check_answers(const std::vector<std::uint8_t>& answers) {
    const std::string text(answers.begin(), answers.end());
    std::size_t at = 0;
    while (at < text.size()) {
        require(text.compare(at, 2, "\x1b[") == 0);
        const std::size_t end = text.find_first_of("cnR", at + 2);
        require(end != std::string::npos);
        const std::string body = text.substr(at + 2, end - at - 1);
        if (body.back() == 'R') {
            const std::size_t semicolon = body.find(';');
            require(semicolon != std::string::npos);
            const int row = std::atoi(body.c_str()), column = std::atoi(body.c_str() + semicolon + 1);
            require(row >= 1 && row <= 65535 && column >= 1 && column <= 65535);
        } else {
            require(body == "?1;2c" || body == "0n");
        }
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto rows = static_cast<std::uint16_t>(1 + data[0] % 48);
    const auto columns = static_cast<std::uint16_t>(1 + data[1] % 132);
    const std::size_t limit = data[2] % 40;
    TerminalScreen screen(rows, columns, limit);
    std::size_t at = 3;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const std::uint8_t op = data[at++];
        if (op < 0xF0) {
            const std::size_t length = std::min<std::size_t>(op, size - at);
            screen.feed(data + at, length);
            at += length;
        } else if (op < 0xF4) {
            const auto new_rows = static_cast<std::uint16_t>(next() % 48);  // 0 as well: the window may vanish
            const auto new_columns = static_cast<std::uint16_t>(next() % 132);
            screen.resize(new_rows, new_columns);
            require(screen.rows() >= 1 && screen.columns() >= 1);
        } else if (op < 0xF8) {
            screen.set_scroll_offset(next());
        } else if (op < 0xFC) {
            check_answers(screen.take_answers());
            (void)screen.application_cursor();
            (void)screen.bracketed_paste();
            const int a = next(), b = next();
            (void)screen.text_between({a % 50 - 1, b % 140 - 1}, {b % 50, a % 140});
            check_cells(screen);
        } else {
            screen.feed(data + at, size - at);
            at = size;
        }
        check_state(screen, limit);
    }
    check_answers(screen.take_answers());
    check_cells(screen);
    return 0;
}
