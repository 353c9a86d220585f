// A scroll region or left/right margins set by the remote program do not
// survive a resize: afterwards output scrolls and wraps over the whole screen,
// and libvterm never works on a region outside its new size (run these under
// valgrind to see the latter).
#include "model/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace trelvik {
namespace {

std::string row_text(const TerminalScreen& screen, int row) {
    return screen.text_between({row, 0}, {row, screen.columns() - 1});
}

// Line `number` of the probe output, exactly `width` columns wide.
std::string probe_line(int number, int width) {
    std::string line = "z" + std::to_string(number);
    line.resize(static_cast<std::size_t>(width), '.');
    return line;
}

TEST(TerminalScreenResize, RegionAndMarginsGoBackToTheWholeScreen) {
    const struct {
        const char* name;
        int rows, columns;
        const char* before;  // remote output before the resize
        int new_rows, new_columns;
        TerminalPosition cursor;  // where the cursor is after the resize
        const char* after;        // remote output after the resize, before the probe
    } cases[] = {
        {"region below the new height", 24, 80, "\x1b[20;24r\x1b[22;5H", 10, 80, {9, 4}, ""},
        {"region reaching below the new height", 24, 80, "\x1b[5;24r\x1b[3;1H", 10, 80, {2, 0}, ""},
        {"region within the new height", 24, 80, "\x1b[2;5r\x1b[3;7H", 12, 80, {2, 6}, ""},
        {"region when growing", 24, 80, "\x1b[2;5r\x1b[3;1H", 30, 80, {2, 0}, ""},
        {"region under origin mode", 24, 80, "\x1b[5;10r\x1b[?6h\x1b[2;3H", 20, 80, {5, 2}, ""},
        {"margins right of the new width", 24, 80, "\x1b[?69h\x1b[60;75s\x1b[1;65H", 24, 40, {0, 39}, ""},
        {"margins switched off before narrowing",
         24,
         80,
         "\x1b[?69h\x1b[60;75s\x1b[?69l\x1b[1;65H",
         24,
         40,
         {0, 39},
         "\x1b[?69h"},
        {"margins and region, both shrinking", 24, 80, "\x1b[?69h\x1b[10;20r\x1b[50;70s\x1b[4;55H", 8, 30, {3, 29}, ""},
        {"margins when widening", 24, 40, "\x1b[?69h\x1b[5;10s\x1b[2;8H", 24, 80, {1, 7}, ""},
        {"margins and region on the alternate screen",
         24,
         80,
         "\x1b[?1049h\x1b[?69h\x1b[20;24r\x1b[60;75s\x1b[21;61H",
         10,
         40,
         {9, 39},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(static_cast<std::uint16_t>(c.rows), static_cast<std::uint16_t>(c.columns), 100);
        screen.feed("\x1b[1m");  // the pen outlives the reset
        screen.feed(c.before);
        screen.resize(static_cast<std::uint16_t>(c.new_rows), static_cast<std::uint16_t>(c.new_columns));
        EXPECT_EQ(screen.cursor().row, c.cursor.row);
        EXPECT_EQ(screen.cursor().column, c.cursor.column);
        screen.feed(c.after);

        // Line feeds from the top, lines filling the width, an insert at the
        // start of the last row and a line wider than the screen: with the
        // whole screen as region, the last lines fill every row.
        screen.feed("\x1b[H\x1b[2J");
        const int lines = c.new_rows + 3;
        for (int n = 1; n <= lines; ++n) {
            screen.feed(probe_line(n, c.new_columns));
            if (n < lines) screen.feed("\r\n");
        }
        screen.feed("\r\x1b[2@\r\n" + probe_line(lines + 1, c.new_columns) + "ab");
        const int total = lines + 2;  // the last line wrapped once
        for (int row = 0; row < c.new_rows - 3; ++row)
            EXPECT_EQ(row_text(screen, row), probe_line(total - c.new_rows + 1 + row, c.new_columns)) << "row " << row;
        EXPECT_EQ(row_text(screen, c.new_rows - 3),
                  "  " + probe_line(lines, c.new_columns).substr(0, c.new_columns - 2));
        EXPECT_EQ(row_text(screen, c.new_rows - 2), probe_line(lines + 1, c.new_columns));
        EXPECT_EQ(row_text(screen, c.new_rows - 1), "ab");
        EXPECT_EQ(screen.cursor().row, c.new_rows - 1);
        EXPECT_EQ(screen.cursor().column, 2);
        ASSERT_TRUE(screen.visible_cell(c.new_rows - 1, 0).has_value());
        EXPECT_TRUE(screen.visible_cell(c.new_rows - 1, 0)->bold);
    }
}

// Without a region or margins a resize changes nothing of libvterm's state: a
// wrap still pending at the last column stays pending, and the program's own
// saved cursor stays saved, margins or not.
TEST(TerminalScreenResize, KeepsAPendingWrapAndTheSavedCursor) {
    TerminalScreen screen(24, 10, 100);
    screen.feed("0123456789");
    screen.resize(30, 10);
    screen.feed("X");
    EXPECT_EQ(row_text(screen, 0), "0123456789");
    EXPECT_EQ(row_text(screen, 1), "X");

    TerminalScreen saved(24, 80, 100);
    saved.feed(
        "\x1b[5;6H\x1b"
        "7\x1b[3;20r\x1b[?69h\x1b[10;30s\x1b[1;1H");
    saved.resize(12, 40);
    saved.feed(
        "\x1b"
        "8");
    EXPECT_EQ(saved.cursor().row, 4);
    EXPECT_EQ(saved.cursor().column, 5);
}

// A cursor saved before a shrink comes back inside the screen, at the nearest
// cell, whichever way the restore arrives.
TEST(TerminalScreenResize, RestoringACursorSavedBeforeAShrinkStaysOnTheScreen) {
    const struct {
        const char* name;
        const char* before;
        std::vector<std::string> after;  // fed one by one
        TerminalPosition cursor;
        const char* last_row;
    } cases[] = {
        {"restore in one piece",
         "\x1b[30;60H\x1b"
         "7\x1b[H",
         {"\x1b"
          "8X"},
         {9, 39},
         "X"},
        {"restore split after ESC",
         "\x1b[30;60H\x1b"
         "7\x1b[H",
         {"ab\x1b", "8X"},
         {9, 39},
         "X"},
        // A control character inside an escape sequence runs and leaves it open.
        {"line feed between ESC and 8",
         "\x1b[30;60H\x1b"
         "7\x1b[H",
         {"\x1b\n"
          "8X"},
         {9, 39},
         "X"},
        {"carriage return between ESC and 8, split",
         "\x1b[30;60H\x1b"
         "7\x1b[H",
         {"\x1b\r", "8X"},
         {9, 39},
         "X"},
        {"restore after other output",
         "\x1b[30;60H\x1b"
         "7\x1b[H",
         {"\x1b[2;2Hxy\x1b"
          "8Z\r\nw"},
         {9, 1},
         "w"},
        {"restore under origin mode",
         "\x1b[20;30r\x1b[?6h\x1b[5;60H\x1b"
         "7\x1b[r\x1b[H",
         {"\x1b"
          "8X"},
         {9, 39},
         "X"},
        {"saved inside the smaller screen",
         "\x1b[4;6H\x1b"
         "7\x1b[H",
         {"\x1b"
          "8"},
         {3, 5},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(40, 80, 100);
        screen.feed(c.before);
        screen.resize(10, 40);
        for (const auto& piece : c.after) screen.feed(piece);
        EXPECT_EQ(screen.cursor().row, c.cursor.row);
        EXPECT_EQ(screen.cursor().column, c.cursor.column);
        const std::string row = row_text(screen, 9);
        EXPECT_EQ(row.substr(row.find_first_not_of(' ') == std::string::npos ? row.size() : row.find_first_not_of(' ')),
                  c.last_row);
    }
}

// Random output with regions, margins, origin mode and inserts, mixed with
// resizes: the cursor stays on the screen and every cell can be read.
TEST(TerminalScreenResize, RandomOutputWithMarginsAndResizes) {
    const char* pieces[] = {"\r\n",
                            "\n",
                            "\x1bM",
                            "\x1b"
                            "D",
                            "\x1b"
                            "E",
                            "\x1b[2L",
                            "\x1b[3M",
                            "\x1b[2@",
                            "\x1b[3P",
                            "\x1b[4X",
                            "\x1b[2S",
                            "\x1b[2T",
                            "\x1b[K",
                            "\x1b[J",
                            "\x1b[?6h",
                            "\x1b[?6l",
                            "\x1b[?69h",
                            "\x1b[?69l",
                            "\x1b[r",
                            "\x1b[s",
                            "\x1b[?1049h",
                            "\x1b[?1049l",
                            "\x1b"
                            "7",
                            "\x1b"
                            "8",
                            "\x1b[?7l",
                            "\x1b[?7h",
                            "wide \xe7\x95\x8c text",
                            "plain words "};
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        TerminalScreen screen(24, 80, 50);
        std::string log;  // what happened, for a failure
        for (int step = 0; step < 200; ++step) {
            const int kind = pick(0, 9);
            if (kind == 0) {
                const int rows = pick(1, 40), columns = pick(1, 100);
                screen.resize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns));
                log += "[resize " + std::to_string(rows) + "x" + std::to_string(columns) + "]";
            } else {
                std::string output;
                if (kind == 1) output = "\x1b[" + std::to_string(pick(1, 45)) + ";" + std::to_string(pick(1, 45)) + "r";
                else if (kind == 2)
                    output = "\x1b[" + std::to_string(pick(1, 105)) + ";" + std::to_string(pick(1, 105)) + "s";
                else if (kind == 3)
                    output = "\x1b[" + std::to_string(pick(1, 45)) + ";" + std::to_string(pick(1, 105)) + "H";
                else output = pieces[pick(0, static_cast<int>(std::size(pieces)) - 1)];
                screen.feed(output);
                for (char ch : output) log += ch == '\x1b' ? std::string("ESC") : std::string(1, ch);
                log += " ";
            }
            const TerminalPosition cursor = screen.cursor();
            ASSERT_TRUE(cursor.row >= 0 && cursor.row < screen.rows() && cursor.column >= 0 &&
                        cursor.column < screen.columns())
                << "cursor " << cursor.row << "," << cursor.column << " on " << screen.rows() << "x" << screen.columns()
                << " after " << log;
        }
        for (int row = 0; row < screen.rows(); ++row)
            for (int column = 0; column < screen.columns(); ++column) (void)screen.visible_cell(row, column);
    }
}

}  // namespace
}  // namespace trelvik
