/*
 * Checks how a terminal view turns pixels into a grid, events into bytes to send and drags into
 * selected text, with no window open. A TerminalState carries the screen, its modes and the
 * selection from call to call, and what a call wants done outside lands in a TerminalOutput. Tests
 * prepare the screen by feeding it program output, run events through one helper and compare both
 * the output and the state left behind.
 */
#include "model/terminal_view.hpp"
#include "../support/input_events.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

using namespace testing;

// The output starts empty on each call, while the terminal keeps what the events changed in it.
TerminalOutput type(TerminalState& terminal, const InputEvents& events) {
    TerminalOutput out;
    terminal_keyboard(terminal, events, out);
    return out;
}

TEST(TerminalGridSize, FitsTheRectangleWithinTheLimits) {
    struct Case {
        float width, height, cell;
        TerminalGrid expected;
    };
    // After the padding, a side is divided by the cell width or a row height of 20, rounded down
    // and held within 2 to 500 columns and 2 to 300 rows. For 80 x 24 the rows come to (24 - 16) /
    // 20 = 0.4, raised to 2.
    const std::vector<Case> cases{
        {100, 200, 9, {9, 9}},                                   // (100 - 16) / 9 = 9.3; (200 - 16) / 20 = 9.2
        {20, 30, 9, {2, 2}},                                     // narrower than padding and two cells
        {80, 24, 9, {7, 2}},     {10000, 10000, 9, {500, 300}},  // cut to the limits
        {656, 496, 8, {80, 24}}, {300, 300, 0, {2, 14}},         // no font yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_grid(c.width, c.height, c.cell), c.expected) << c.width << "x" << c.height;
}

TEST(TerminalGridSize, AChangeResizesTheScreenAndReportsOnlyWhenLive) {
    TerminalState terminal;
    // A resize has to drop this, as its rows and columns belong to the old grid.
    terminal.selection = TerminalSelection{0, 0, 1, 1};
    TerminalOutput out;
    apply_terminal_grid(terminal, {100, 30}, false, out);
    EXPECT_FALSE(out.resized);
    EXPECT_EQ(terminal.screen.columns(), 100);
    EXPECT_EQ(terminal.screen.rows(), 30);
    EXPECT_FALSE(terminal.selection);
    apply_terminal_grid(terminal, {100, 30}, true, out);
    EXPECT_FALSE(out.resized);  // unchanged
    apply_terminal_grid(terminal, {120, 40}, true, out);
    EXPECT_TRUE(out.resized);
    EXPECT_EQ(out.columns, 120);
    EXPECT_EQ(out.rows, 40);
}

TEST(TerminalKeyboard, EventsBecomeBytesInOrder) {
    struct Case {
        std::string name;
        InputEvents events;
        std::string bytes;
        bool paste_requested = false;
    };
    // Ctrl with a letter sends its place in the alphabet: C is 0x03, V is 0x16. Arrows carry 1
    // plus xterm's own bits, shift 1 and ctrl 4, so ctrl+left has a 5; GLFW's bit for ctrl is 2.
    const int ctrl = GLFW_MOD_CONTROL, shift = GLFW_MOD_SHIFT, alt = GLFW_MOD_ALT;
    // The NUL is built as std::string(1, '\0') because a literal would end before it and expect no
    // bytes. "\x16" and "a" stand apart because a hex escape swallows every hex digit that
    // follows.
    const std::vector<Case> cases{
        {"umlauts as UTF-8", {chr(0xE4), chr(0xF6), chr(0xFC), chr(0xDF)}, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
        {"keys between text", {chr('l'), chr('s'), key_press(GLFW_KEY_ENTER), key_release(GLFW_KEY_ENTER)}, "ls\r"},
        {"ctrl c interrupts", {key_press(GLFW_KEY_C, ctrl)}, "\x03"},
        {"ctrl shift c copies", {key_press(GLFW_KEY_C, ctrl | shift)}, ""},
        {"ctrl space", {key_press(GLFW_KEY_SPACE, ctrl)}, std::string(1, '\0')},
        {"ctrl alt a", {key_press(GLFW_KEY_A, ctrl | alt)}, ""},
        {"ctrl left", {key_press(GLFW_KEY_LEFT, ctrl)}, "\x1b[1;5D"},
        {"shift tab", {key_press(GLFW_KEY_TAB, shift)}, "\x1b[Z"},
        {"ctrl backspace", {key_press(GLFW_KEY_BACKSPACE, ctrl)}, "\x7f"},
        {"repeat counts", {key_press(GLFW_KEY_DOWN, 0, GLFW_REPEAT)}, "\x1b[B"},
        {"paste without ESC", {paste("a\x1b[31mb\n")}, "a[31mb\n"},
        {"ctrl shift v with the text already here", {key_press(GLFW_KEY_V, ctrl | shift), paste("x")}, "x"},
        {"ctrl shift v without text asks", {key_press(GLFW_KEY_V, ctrl | shift)}, "", true},
        {"plain ctrl v is literal-next, not a paste",
         {key_press(GLFW_KEY_V, ctrl), paste("secret"), chr('a')},
         "\x16"
         "a"},
        {"shift insert pastes", {key_press(GLFW_KEY_INSERT, shift), paste("p")}, "p"},
    };
    for (const Case& c : cases) {
        TerminalState terminal;
        const TerminalOutput out = type(terminal, c.events);
        EXPECT_EQ(out.input, c.bytes) << c.name;
        EXPECT_EQ(out.paste_requested, c.paste_requested) << c.name;
    }
}

TEST(TerminalKeyboard, ModesOfTheScreenShapeKeysAndPastes) {
    TerminalState terminal;
    // Application cursor mode changes the plain arrow to ESC O A, but the shifted one keeps its
    // long form. The ESC inside the paste is dropped, so pasted text can't close the bracket
    // early.
    terminal.screen.feed("\x1b[?1h\x1b[?2004h");  // application cursor, bracketed paste
    const TerminalOutput out = type(terminal, {key_press(GLFW_KEY_UP), key_press(GLFW_KEY_UP, GLFW_MOD_SHIFT),
                                               paste("a\x1b"
                                                     "b")});
    EXPECT_EQ(out.input, "\x1bOA\x1b[1;2A\x1b[200~ab\x1b[201~");
}

TEST(TerminalSelection, CopiesInReadingOrderWhicheverWayItWasDragged) {
    TerminalState terminal;
    terminal.screen.feed("first line\r\nsecond line\r\nthird");
    // Row and column of one end, then of the other, both ends included: column 6 starts "line" and
    // column 5 of the next row is the "d" of "second".
    terminal.selection = TerminalSelection{0, 6, 1, 5};
    const auto forward = terminal_selection_text(terminal);
    terminal.selection = TerminalSelection{1, 5, 0, 6};
    EXPECT_EQ(terminal_selection_text(terminal), forward);
    EXPECT_EQ(forward, "line\nsecond");
    EXPECT_TRUE(in_selection(*terminal.selection, 0, 9));
    EXPECT_FALSE(in_selection(*terminal.selection, 0, 5));
    EXPECT_FALSE(in_selection(*terminal.selection, 1, 6));

    const TerminalOutput copy = type(terminal, {key_press(GLFW_KEY_C, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT)});
    EXPECT_EQ(copy.copied, forward);
    terminal.selection.reset();
    EXPECT_FALSE(type(terminal, {key_press(GLFW_KEY_C, GLFW_MOD_SUPER)}).copied);
}

TEST(TerminalSelection, CellsUnderThePointerStayInsideTheGrid) {
    TerminalState terminal;  // 80 x 24
    struct Case {
        float x, y;
        int row, column;
    };
    // Points outside are pulled to the nearest cell, so 9000 gives the last row 23 and column 79,
    // one less than the grid's size.
    for (const Case& c : std::vector<Case>{{0, 0, 0, 0}, {17.9f, 39.9f, 1, 1}, {-5, -5, 0, 0}, {9000, 9000, 23, 79}}) {
        const TerminalPosition p = terminal_cell_at(c.x, c.y, 9, terminal);
        EXPECT_EQ(p.row, c.row) << c.x;
        EXPECT_EQ(p.column, c.column) << c.x;
    }
}

TEST(TerminalScrolling, WheelScrollsBackAndTypingReturns) {
    TerminalState terminal;
    for (int i = 0; i < 100; ++i) terminal.screen.feed("line " + std::to_string(i) + "\r\n");
    scroll_terminal(terminal, 25);  // 2.5 lines: 3
    EXPECT_EQ(terminal.screen.scroll_offset(), 3u);
    scroll_terminal(terminal, -14);  // -1.4: -1
    EXPECT_EQ(terminal.screen.scroll_offset(), 2u);
    scroll_terminal(terminal, 1e9);
    EXPECT_EQ(terminal.screen.scroll_offset(), terminal.screen.scrollback_lines());
    terminal.selection = TerminalSelection{0, 0, 0, 3};
    type(terminal, {chr('q')});
    EXPECT_EQ(terminal.screen.scroll_offset(), 0u);
    EXPECT_FALSE(terminal.selection);

    terminal.screen.feed("\x1b[?1049h");  // alternate screen: the wheel does nothing
    // Typing cleared the selection, so it is set again to show that a wheel turn without effect
    // leaves it alone.
    terminal.selection = TerminalSelection{0, 0, 0, 3};
    scroll_terminal(terminal, 50);
    EXPECT_EQ(terminal.screen.scroll_offset(), 0u);
    EXPECT_TRUE(terminal.selection);
}

}  // namespace
}  // namespace trelvik
