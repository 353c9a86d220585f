#include "model/text_layout.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// Every character is one unit_advance wide, so a width of N fits N characters.
float unit_advance(unsigned) { return 1.0f; }

// The visual lines as the texts they show.
std::vector<std::string> shown_lines(const TextLayout& layout) {
    std::vector<std::string> lines;
    for (const VisualLine& line : layout.lines())
        lines.emplace_back(layout.text().substr(line.begin, line.end - line.begin));
    return lines;
}

TEST(TextLayout, BreaksLinesAtTheWidth) {
    struct Case {
        const char* name;
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty text is one empty line", "", 10, {""}},
        {"fits", "kurz", 10, {"kurz"}},
        {"at the last space that fits", "eins zwei drei", 10, {"eins zwei ", "drei"}},
        {"a word wider than the line is cut by character", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"multi-byte characters are never split", "äöüßäöü", 3, {"äöü", "ßäö", "ü"}},
        {"empty lines stay", "a\n\nb\n", 10, {"a", "", "b", ""}},
        {"each given line wraps on its own", "ab cd\nef gh ij", 5, {"ab cd", "ef gh ", "ij"}},
        {"spaces hang past the edge", "abc   def", 3, {"abc   ", "def"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown_lines(TextLayout(c.text, c.width, unit_advance)), c.lines);
    }
}

TEST(TextLayout, MapsPositionsToLinesAndBack) {
    // "eins zwei " | "drei" with the break at 10.
    const std::string text = "eins zwei drei\nx";
    const TextLayout layout(text, 10, unit_advance);
    ASSERT_EQ(layout.lines().size(), 3u);
    EXPECT_EQ(layout.line_of(0), 0u);
    EXPECT_EQ(layout.line_of(10), 1u);                     // the break belongs below...
    EXPECT_EQ(layout.line_of(10, /*upstream=*/true), 0u);  // ...unless the caret was put at the end above
    EXPECT_EQ(layout.line_of(14), 1u);                     // before the "\n"
    EXPECT_EQ(layout.line_of(15), 2u);
    EXPECT_EQ(layout.line_of(15, true), 2u);  // a given line end is no wrap break
    EXPECT_EQ(layout.x_of(1, 12), 2.0f);
    EXPECT_EQ(layout.offset_at(1, 2.4f), 12u);
    EXPECT_EQ(layout.offset_at(1, 2.6f), 13u);  // past the middle of a character
    EXPECT_EQ(layout.offset_at(1, 50), 14u);    // right of the end
    EXPECT_EQ(layout.offset_at(0, 50), 9u);     // before the space that hangs at the break
    EXPECT_EQ(layout.offset_at(0, -5), 0u);
}

TEST(TextLayout, MeasuresThroughTheAdvanceOfEachCodePoint) {
    // Wide "W", narrow everything else: the same text wraps by width, not by count.
    const auto advance = [](unsigned code) { return code == 'W' ? 3.0f : 1.0f; };
    const std::string text = "WWii ii";
    const TextLayout layout(text, 6, advance);
    EXPECT_EQ(shown_lines(layout), (std::vector<std::string>{"WW", "ii ii"}));
    EXPECT_EQ(layout.x_of(0, 1), 3.0f);
    EXPECT_EQ(layout.offset_at(0, 4.4f), 1u);
    EXPECT_EQ(layout.offset_at(0, 4.6f), 2u);
    // "ü" is two bytes and one character.
    const std::string umlauts = "üü";
    const TextLayout two(umlauts, 10, unit_advance);
    EXPECT_EQ(two.x_of(0, 4), 2.0f);
    EXPECT_EQ(two.offset_at(0, 1.2f), 2u);
}

}  // namespace
}  // namespace trelvik
