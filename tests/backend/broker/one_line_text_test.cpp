// What the approval preview does with characters that the table of hostile values in
// tools_test does not reach: bytes that are not UTF-8 (stored data the wire never let
// in) and the invisible characters outside the Basic Multilingual Plane.
#include "backend/broker/one_line_text.hpp"

#include <gtest/gtest.h>

namespace trelvik::backend {
namespace {

TEST(OneLineText, ShowsWhatCannotBeSeenAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"web-01.example.org:22", "web-01.example.org:22"},
        {"Größe 𝄞 日本", "Größe 𝄞 日本"},  // letters of every plane stay
        {"a\xff"
         "b\xc3",
         "a\\xFFb\\xC3"},                                              // stray and cut-off bytes
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                           // an encoded surrogate
        {"x\U000E0041\U000E007F", "xU+E0041U+E007F"},                  // tag characters
        {"\u2764\ufe0f \u3164 \u115f", "\u2764U+FE0F U+3164 U+115F"},  // variation selector, fillers
        {"\u061c\u200e", "U+061CU+200E"},                              // bidirectional marks
    };
    for (const auto& c : cases) EXPECT_EQ(one_line_text(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace trelvik::backend
