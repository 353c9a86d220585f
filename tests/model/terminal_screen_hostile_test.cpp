// Bytes a server sends that froze or broke the screen (libvterm's own faults
// and the walk-arounds of guards that matched single sequences). Whatever
// comes, feeding returns (a hang shows as this binary never finishing), the
// cursor stays on the screen, every cell reads, the scrollback keeps its limit
// and the screen shows plain output afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/json/utf8.hpp"
#include "model/terminal_screen.hpp"

namespace trelvik {
namespace {

// Handed to each screen as its scrollback limit and checked again after each step.
constexpr std::size_t kLimit = 20;

// One action on the screen, either output or a resize, never both. A row count of 0 marks output,
// so a resize needs at least one row.
struct Step {
    std::string output;                   // fed as one piece
    std::uint16_t rows = 0, columns = 0;  // a resize to this size instead, when set

    // Neither constructor is explicit, so the tables can write {"text"} or {10, 80} and get the
    // right kind of step. Taking a std::string also lets a step contain NUL bytes.
    Step(std::string bytes) : output(std::move(bytes)) {}
    Step(std::uint16_t r, std::uint16_t c) : rows(r), columns(c) {}
};

struct HostileCase {
    const char* name;
    std::uint16_t rows, columns;
    std::vector<Step> steps;
};

// An ASSERT leaves only this function, not the test that called it, so the call has to be wrapped
// in ASSERT_NO_FATAL_FAILURE for a broken screen to end the test. The position goes into each
// message because one case checks several times.
void expect_sound(const TerminalScreen& screen, const std::string& where) {
    const TerminalPosition cursor = screen.cursor();
    ASSERT_TRUE(cursor.row >= 0 && cursor.row < screen.rows() && cursor.column >= 0 && cursor.column < screen.columns())
        << where << ": cursor " << cursor.row << "," << cursor.column << " on " << screen.rows() << "x"
        << screen.columns();
    ASSERT_LE(screen.scrollback_lines(), kLimit) << where;
    // Reads all positions, since a damaged cell may lie far from the cursor. A position that
    // yields no cell is skipped; one that does must hold whole UTF-8 characters.
    for (int row = 0; row < screen.rows(); ++row)
        for (int column = 0; column < screen.columns(); ++column)
            if (const auto cell = screen.visible_cell(row, column)) {
                ASSERT_TRUE(trelvik::json::is_valid_utf8(cell->text)) << where << " cell " << row << "," << column;
            }
}

// Reserves the full size first, because some cases repeat a piece several hundred thousand times.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(TerminalScreenHostileOutput, NoSequenceBreaksTheScreen) {
    const std::string esc = "\x1b";
    // The shrink cases depend on the order of their steps: a cursor saved in row 20 of 24 is
    // restored when only 10 rows are left and must land inside them. Sizes are given as rows, then
    // columns. The DCS case passes its length of 5, since its NUL would otherwise end the literal
    // early.
    const HostileCase cases[] = {
        {"zero-width REP behind a character set escape", 24, 80, {{"\x1b([b"}}},
        {"zero-width REP after C1 controls", 24, 80, {{"\xc2\x80\x1b[5b"}}},
        {"saved cursor outside after a shrink, restored behind a high byte",
         24,
         80,
         {{"\x1b[20;5H" + esc + "7"},
          {10, 80},
          {"\x1b\xfe"
           "8\x1b#6"}}},
        {"saved cursor outside after a shrink, restored",
         24,
         80,
         {{"\x1b[20;5H" + esc + "7"}, {10, 80}, {esc + "8\x1b#6x"}}},
        {"saved cursor outside after a shrink, alternate screen left",
         24,
         80,
         {{"\x1b[20;70H\x1b[?1049h"}, {10, 40}, {"\x1b[?1049l\x1b#6x\x1bH"}}},
        {"saved cursor outside after a shrink, mode 1048",
         24,
         80,
         {{"\x1b[20;70H\x1b[?1048h"}, {10, 40}, {"\x1b[?1048lx"}}},
        {"cursor taken above the top by a shrink", 24, 80, {{"\x1b[24;1Hunten\x1b[H"}, {4, 80}, {"\x1bHx"}}},
        {"more than 16 parameters", 24, 80, {{"\x1b[" + std::string(3000, ';') + "123m"}}},
        {"a million parameters", 24, 80, {{"\x1b[" + std::string(1000000, ';') + "m"}}},
        {"C1 controls as UTF-8, then a tab stop", 24, 80, {{repeated("\xc2\x80", 300000) + "\x1bH\t"}}},
        {"UTF-8 broken off by a control", 24, 80, {{"\xc4\x11\xe4\x40"}}},
        {"DCS cut by ESC and NUL", 24, 80, {{std::string("\x1bP\x1b\0\\", 5)}}},
        {"status string request", 24, 80, {{"\x1bP$qx\x1b\\"}, {"\x1bP$q\"p\x1b\\"}}},
        {"numbers that overflow",
         24,
         80,
         {{"\x1b[99999999999999999999A\x1b[2147483648;2147483648H\x1b[4294967296b\x1b[99999999999L"}}},
        {"a double-width line one column wide", 5, 1, {{"\x1b#6ab\x1b[5b\x1bH"}, {3, 1}, {"\x1b#3\x1b[Cx"}}},
        {"endless combining marks", 5, 10, {{"a" + repeated("\xcc\x81", 100000)}, {"\x1b[3b"}}},
        {"strings without end",
         5,
         10,
         {{"\x1b]0;" + std::string(1 << 20, 't')}, {"\x1bP" + std::string(1 << 20, 'q')}}},
        {"an RGB colour cut short", 5, 10, {{"\x1b[38;2;1m\x1b[48;5m\x1b[38:2m\x1b[4:9mx"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case, so that modes, tab stops or an unfinished string from one
        // cannot change the next.
        TerminalScreen screen(c.rows, c.columns, kLimit);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.rows != 0) screen.resize(step.rows, step.columns);
            else screen.feed(step.output);
            // Checked after each step and not just at the end, because a later step could move the
            // cursor back and hide an earlier fault.
            ASSERT_NO_FATAL_FAILURE(expect_sound(screen, "step " + std::to_string(i)));
        }
        // Has to come before the feed below, which asks for a report on purpose. The status string
        // requests are among the input that must stay unanswered.
        EXPECT_EQ(screen.take_answers(), std::vector<std::uint8_t>{}) << "no answer to any of it";
        // The leading ESC also ends a string a case left open; without it the text would be
        // swallowed as string content. Then attributes and character set are reset, the cursor
        // goes home, the screen is cleared, and CSI 6 n asks for the cursor position.
        screen.feed("\x1b[m\x1b(B\x1b[H\x1b[2Jok\x1b[6n");
        EXPECT_EQ(screen.text_between({0, 0}, {0, 1}), "ok");
        // An answer shows that sequences are recognised again, not just that text is printed.
        const auto answers = screen.take_answers();
        EXPECT_FALSE(answers.empty()) << "a cursor report answers";
    }
}

}  // namespace
}  // namespace trelvik
