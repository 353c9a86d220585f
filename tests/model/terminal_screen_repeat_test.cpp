// REP (CSI n b) repeats the last printed character. libvterm 0.1.4 loops for
// ever when that character has no width (nothing printed yet, or a lone
// combining character), and remote output is parsed on the window's thread:
// such a REP must be dropped, every other REP must work as before. A hang
// shows as this binary never finishing (run it under `timeout`).
#include "model/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvik {
namespace {

constexpr int kRows = 4;
constexpr int kColumns = 20;

// The first two rows, as a selection over them would copy them.
std::string top_text(const TerminalScreen& screen) { return screen.text_between({0, 0}, {1, kColumns - 1}); }

struct Case {
    const char* name;
    std::vector<std::string> feeds;  // remote output, one entry per feed
    std::string text;                // the first two rows afterwards
    TerminalPosition cursor;
};

void run(const Case& c, bool shrink_first) {
    SCOPED_TRACE(std::string(c.name) + (shrink_first ? ", after a shrink" : ""));
    TerminalScreen screen(shrink_first ? kRows + 6 : kRows, kColumns, 100);
    if (shrink_first) screen.resize(kRows, kColumns);  // the feed path that checks ESC 8
    for (const auto& piece : c.feeds) screen.feed(piece);
    EXPECT_EQ(top_text(screen), c.text);
    EXPECT_EQ(screen.cursor().row, c.cursor.row);
    EXPECT_EQ(screen.cursor().column, c.cursor.column);
    // The parser is back on plain text afterwards.
    screen.feed("\r\n\r\nok");
    EXPECT_EQ(screen.text_between({c.cursor.row + 2, 0}, {c.cursor.row + 2, 1}), "ok");
}

TEST(TerminalScreenRepeat, RepeatWithoutAPrintedCharacterIsDropped) {
    const std::string decaln_row(kColumns, 'E');
    const Case cases[] = {
        {"first output", {"\x1b[5b"}, "\n", {0, 0}},
        {"first output, no count", {"\x1b[b"}, "\n", {0, 0}},
        {"after a full reset",
         {"\x1b"
          "c\x1b[5b"},
         "\n",
         {0, 0}},
        {"after a soft reset", {"\x1b[!p\x1b[5b"}, "\n", {0, 0}},
        {"on the alternate screen", {"\x1b[?1049h\x1b[5b"}, "\n", {0, 0}},
        {"after controls and erases only", {"\r\n\x1b[H\x1b[2J\x1b[5b"}, "\n", {0, 0}},
        {"after a screen alignment fill only", {"\x1b#8\x1b[5b"}, decaln_row + decaln_row, {0, 0}},
        {"split over three feeds", {"\x1b", "[5", "b"}, "\n", {0, 0}},
        {"with a line feed inside the sequence", {"\x1b[5\nb"}, "\n", {1, 0}},
        {"after a title cut short", {"\x1b]0;t\x1b[5b"}, "\n", {0, 0}},
        {"after a shift to G1 line drawing", {"\x1b)0\x0e\x1b[5b\x0f"}, "\n", {0, 0}},
        // A zero-width character that joins no cell becomes libvterm's last
        // character, whatever was printed before it.
        {"combining accent as first output", {"\xcc\x81\x1b[5b"}, "\xcc\x81\n", {0, 0}},
        {"zero-width space as first output", {"\xe2\x80\x8b\x1b[5b"}, "\xe2\x80\x8b\n", {0, 0}},
        {"combining accent after a cursor move", {"a\x1b[2;5H\xcc\x81\x1b[5b"}, "a\n    \xcc\x81", {1, 4}},
        {"combining accent after a line feed", {"a\r\n\xcc\x81\x1b[5b"}, "a\n\xcc\x81", {1, 0}},
        {"combining accent after a backspace", {"a\b\xcc\x81\x1b[5b"}, "\xcc\x81\n", {0, 0}},
        {"combining accent after a full reset",
         {"a\x1b"
          "c\xcc\x81\x1b[5b"},
         "\xcc\x81\n",
         {0, 0}},
    };
    for (const auto& c : cases) {
        run(c, false);
        run(c, true);
    }
}

TEST(TerminalScreenRepeat, RepeatAfterAPrintedCharacterWorksAsBefore) {
    const std::string decaln_row(kColumns, 'E');
    const Case cases[] = {
        {"three more", {"a\x1b[3b"}, "aaaa\n", {0, 4}},
        {"no count is one", {"ab\x1b[b"}, "abb\n", {0, 3}},
        {"zero is one", {"a\x1b[0b"}, "aa\n", {0, 2}},
        {"split over feeds", {"a\x1b", "[", "3b"}, "aaaa\n", {0, 4}},
        {"up to the end of the line", {"a\x1b[99999b"}, std::string(kColumns, 'a'), {0, kColumns - 1}},
        // libvterm counts a wide character's repeat in columns.
        {"a wide character", {"\xe4\xb8\x80\x1b[2b"}, "\xe4\xb8\x80\xe4\xb8\x80\n", {0, 4}},
        {"a character with its accent",
         {"a\xcc\x81\x1b[2b"},
         "a\xcc\x81"
         "a\xcc\x81"
         "a\xcc\x81\n",
         {0, 3}},
        {"after a line feed", {"a\r\n\x1b[2b"}, "a\naa", {1, 2}},
        {"after a full reset",
         {"a\x1b"
          "c\x1b[2b"},
         "aa\n",
         {0, 2}},
        {"after a soft reset", {"a\x1b[!p\x1b[2b"}, "aaa\n", {0, 3}},
        {"on the alternate screen", {"a\x1b[?1049h\x1b[2b"}, " aa\n", {0, 3}},
        // The fill leaves the cursor where it was and repeats what was printed before.
        {"after the screen alignment fill", {"a\x1b#8\x1b[2b"}, "Eaa" + decaln_row.substr(3) + decaln_row, {0, 3}},
        {"after a zero-width space joined to it",
         {"a\xe2\x80\x8b\x1b[2b"},
         "a\xe2\x80\x8b"
         "a\xe2\x80\x8b"
         "a\xe2\x80\x8b\n",
         {0, 3}},
        {"line drawing", {"\x1b(0q\x1b[2b\x1b(B"}, "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\n", {0, 3}},
        {"a private sequence ending in b is no repeat", {"a\x1b[?3b"}, "a\n", {0, 1}},
        {"with an intermediate byte it is no repeat", {"a\x1b[3 b"}, "a\n", {0, 1}},
        // A C1 control sent as UTF-8 acts as that control, not as a character.
        {"after a C1 next line as UTF-8", {"a\xc2\x85\x1b[2b"}, "a\naa", {1, 2}},
        {"a repeat cancelled by CAN",
         {"a\x1b[3\x18"
          "b"},
         "ab\n",
         {0, 2}},
    };
    for (const auto& c : cases) {
        run(c, false);
        run(c, true);
    }
}

}  // namespace
}  // namespace trelvik
