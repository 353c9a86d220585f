#include "lib/json/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trelvik::json {
namespace {

TEST(RequestUtf8, CountsScalarValues) {
    struct Case {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abcdefghijklmnopq", 17},        // the eight-byte fast path and its tail
        {"\xC3\xA4\xC3\xB6\xC3\xBC", 3},  // two-byte forms
        {"\xE2\x82\xAC", 1},              // three-byte form
        {"\xF0\x9F\x94\x91", 1},          // four-byte form
        {"aaaaaaa\xE2\x82\xAC"
         "bbbbbbbb",
         16},                         // a multi-byte form across the fast path
        {std::string("a\0b", 3), 3},  // NUL is a character
    };
    for (const auto& c : cases) {
        auto n = count_scalars(c.text);
        ASSERT_TRUE(n) << c.text;
        EXPECT_EQ(*n, c.count) << c.text;
    }
}

TEST(RequestUtf8, RefusesMalformedSequences) {
    const char* bad[] = {
        "\x80",              // continuation byte first
        "\xC3",              // cut short
        "\xC0\xAF",          // overlong
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "abcdefgh\xC3(",  // bad continuation after the fast path
    };
    for (const char* text : bad) EXPECT_FALSE(is_valid_utf8(text)) << text;
}

// The one check of the backend link too, which only asks it of a line its parser
// refused (to tell a bad encoding from a bad value).
TEST(RequestUtf8, CheckTable) {
    const struct {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ASCII", "plain", true},
        {"two, three and four bytes", "\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"noncharacter U+FFFE", "\xEF\xBF\xBE", true},
        {"lone continuation", "\x80", false},
        {"cut sequence", "\xE4\xB8", false},
        {"overlong", "\xC0\xAF", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"invalid byte", "\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also with ASCII around it, long enough for the wide code paths.
        const std::string padded = std::string(70, 'a') + c.bytes + std::string(70, 'b');
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(is_valid_utf8(padded), c.valid);
    }
}

TEST(RequestUtf8, AppendsEncodings) {
    std::string out;
    for (char32_t c : {U'A', U'\u00E4', U'\u20AC', U'\U0001F511'}) append_utf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91");
}

// The edges of each length, and a value above U+10FFFF (a terminal cell or a key
// event may carry one) that has no encoding and must add nothing.
TEST(RequestUtf8, EncodesTheEdgesOfEachLengthAndNothingAboveTheLast) {
    struct Case {
        char32_t c;
        std::string_view bytes;
    };
    const Case cases[] = {
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        append_utf8(out, c.c);
        EXPECT_EQ(out, "x" + std::string(c.bytes)) << static_cast<unsigned>(c.c);
    }
}

TEST(RequestUtf8, PrefixesNeverSplitACharacter) {
    struct Case {
        std::string_view text;
        std::size_t max;
        std::string_view expect;
    } cases[] = {
        {"abc", 5, "abc"}, {"abc", 3, "abc"}, {"abc", 2, "ab"}, {"", 0, ""},   {"aä", 2, "a"},   {"aä", 3, "aä"},
        {"€x", 2, ""},     {"x😀", 4, "x"},    {"x😀", 5, "x😀"},  {"äö", 0, ""}, {"äöü", 5, "äö"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.max), c.expect) << c.text << " " << c.max;
}

}  // namespace
}  // namespace trelvik::json
