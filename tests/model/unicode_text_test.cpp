/*
 * Checks trimming, splitting and lower-casing of UTF-8 text, including bytes that form no valid
 * character.
 */
#include "model/unicode_text.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

TEST(UnicodeText, TrimRemovesWhiteSpacePropertyCharactersOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"  root \t\n", "root"},
        {"\u00A0\u2003admin\u3000", "admin"},
        {"\u200Broot", "\u200Broot"},  // zero-width space is not White_Space
        {"a b", "a b"},
        {" \u2028 ", ""},
        {"", ""},
        {"x\xA0", "x\xA0"},  // a stray continuation byte is not a space
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_whitespace(in), out) << in;
}

TEST(UnicodeText, SplitDropsEmptyWords) {
    EXPECT_EQ(split_unicode_whitespace(" a\u2009\u2009b  c "), (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_TRUE(split_unicode_whitespace("\u0085 ").empty());
}

TEST(UnicodeText, LowerUsesFullMappingAndKeepsUnknownBytes) {
    // U+0130 becomes two code points, i and a combining dot, so lowering can change the number of
    // characters.
    EXPECT_EQ(unicode_lower("ÄÖÜ ẞ İ"), "äöü ß i\u0307");
    EXPECT_EQ(unicode_lower("ДОМ"), "дом");
    // C3 announces a second byte that A cannot be: C3 passes through unchanged and A is still
    // lowered.
    EXPECT_EQ(unicode_lower(std::string("\xC3") + "A"), std::string("\xC3") + "a");
}

}  // namespace
}  // namespace trelvik
