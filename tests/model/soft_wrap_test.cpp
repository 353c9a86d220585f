#include "model/soft_wrap.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// Every character is one unit wide, so a width of N fits N characters.
float unit(unsigned) { return 1.0f; }

TEST(SoftWrap, BreaksLongLinesOnlyForDisplay) {
    struct Case {
        const char* name;
        const char* text;
        float width;
        const char* shown;
    };
    const Case cases[] = {
        {"fits", "kurz", 10, "kurz"},
        {"after the last space that fits", "eins zwei drei", 10, "eins zwei \ndrei"},
        {"a word wider than the line is cut", "abcdefghij", 4, "abcd\nefgh\nij"},
        {"token after an indent", "  \"T\": \"0123456789\"", 8, "  \"T\": \n\"0123456\n789\""},
        {"given line breaks start a new line", "ab cd\nef gh", 5, "ab cd\nef gh"},
        {"trailing spaces hang past the edge", "abc   def", 3, "abc   \ndef"},
        {"umlauts count as one character", "äöü äöü", 4, "äöü \näöü"},
        {"zero width still shows one character a line", "abc", 0, "a\nb\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SoftWrapped wrapped = soft_wrap(c.text, c.width, unit);
        EXPECT_EQ(wrapped.shown, c.shown);
        // Taking the display breaks out gives the text back.
        std::string back = wrapped.shown;
        for (std::size_t k = wrapped.breaks.size(); k-- > 0;) back.erase(wrapped.breaks[k] + k, 1);
        EXPECT_EQ(back, c.text);
    }
}

TEST(SoftWrap, CopyingASelectionYieldsTheOriginalText) {
    const std::string token = "0123456789abcdef";
    const std::string text = "Token: " + token + "\nEnde";
    const SoftWrapped wrapped = soft_wrap(text, 6, unit);
    ASSERT_FALSE(wrapped.breaks.empty());
    // Select all (in code points of the shown text, which holds only ASCII here).
    EXPECT_EQ(original_range(wrapped, text, 0, wrapped.shown.size()), text);
    // The token alone, across two display breaks; a reversed selection too.
    const std::size_t start = wrapped.shown.find('0');
    const std::size_t end = wrapped.shown.find('f') + 1;
    EXPECT_EQ(original_range(wrapped, text, start, end), token);
    EXPECT_EQ(original_range(wrapped, text, end, start), token);
    // A selection that ends on a display break does not take it along.
    EXPECT_EQ(original_range(wrapped, text, start, wrapped.shown.find('\n', start)), "012345");
}

TEST(SoftWrap, SelectionIndicesCountCodePoints) {
    const std::string text = "Schlüssel für Straße";
    const SoftWrapped wrapped = soft_wrap(text, 10, unit);
    EXPECT_EQ(wrapped.shown, "Schlüssel \nfür Straße");
    // "für" starts at code point 11 of the shown text (after the display break).
    EXPECT_EQ(original_range(wrapped, text, 11, 14), "für");
}

}  // namespace
}  // namespace trelvik
