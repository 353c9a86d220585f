#include "model/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trelvik {
namespace {

std::string answers_of(TerminalScreen& screen) {
    const auto bytes = screen.take_answers();
    return {bytes.begin(), bytes.end()};
}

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
        {"\x1b[>c", ""},   // secondary attributes: a leader byte
        {"\x1b[?6n", ""},  // private cursor report
        {"\x1b[?1$p", ""}, // mode request with an intermediate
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
    const struct {
        TerminalPosition start, end;
        const char* text;
    } cases[] = {
        {{0, 0}, {1, 2}, "0123456789abc"},          // a wrapped line has no break
        {{1, 2}, {0, 0}, "0123456789abc"},          // either end may come first
        {{0, 8}, {3, 9}, "89abc\nhi\n日本 x"},      // trailing blanks go
        {{4, 0}, {4, 4}, ""},
        {{4, 0}, {2, 1}, "i\n日本 x\n"},
        {{3, 0}, {3, 2}, "日本"},                   // the second half of a wide character adds nothing
        {{0, 3}, {0, 3}, "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screen.text_between(c.start, c.end), c.text) << c.start.row << "," << c.start.column;
}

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
    EXPECT_EQ(screen.text_between({0, 0}, {1, 9}), "ab\nplain");
}

}  // namespace
}  // namespace trelvik
