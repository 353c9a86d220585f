#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/wire.hpp"

namespace trelvik::wire {
namespace {

using json = trelvik::Json;

// Same value and the same kind of number all the way down (0 and 0u compare equal).
void expect_same(const json& got, const json& want, const std::string& where = "$") {
    ASSERT_EQ(got.type(), want.type()) << where;
    if (got.is_object()) {
        ASSERT_EQ(got.size(), want.size()) << where;
        for (auto it = want.begin(); it != want.end(); ++it) {
            ASSERT_TRUE(got.contains(it.key())) << where << "." << it.key();
            expect_same(got.at(it.key()), it.value(), where + "." + it.key());
        }
    } else if (got.is_array()) {
        ASSERT_EQ(got.size(), want.size()) << where;
        for (std::size_t i = 0; i < got.size(); ++i)
            expect_same(got[i], want[i], where + "[" + std::to_string(i) + "]");
    } else if (got.is_number_float()) {
        EXPECT_EQ(std::signbit(got.get<double>()), std::signbit(want.get<double>())) << where;
        EXPECT_EQ(got.get<double>(), want.get<double>()) << where;
    } else {
        EXPECT_EQ(got, want) << where;
    }
}

// Lines the library reader accepts: the parse must build exactly its value.
TEST(LineParser, BuildsWhatTheLibraryReaderBuilds) {
    const std::vector<std::string> lines = {
        R"({"id":1,"ok":true,"result":{"a":[1,-2,3.5,true,false,null,"x"]}})",
        R"([0, -0, -0.0, 0.0, 1.0, 1e0, -1E-2, 9223372036854775807, 9223372036854775808])",
        R"([18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809])",
        R"([1.7976931348623157e308, 5e-324, 2.2250738585072014e-308, 0.1, 123456789012345678901234567890])",
        R"({"b":1,"a":2,"b":3})",
        R"({"z":{"y":{"x":[]}},"a":{},"m":[[],[{}]]})",
        R"(["\u0000 NUL", "\"\\\/\b\f\n\r\t", "\u00e4\u4e2d\ud83d\ude00", "Grüße 中 😀"])",
        R"("a text alone")",
        " \t[1]\r\n",
        R"({"":"empty key","long key beyond the short string buffer of the library":1})",
        R"({"a\"b":1,"k\u00e4y":["\\",""],"plain":"after escaped ones"})",
        // 20 and more significant digits, alone and inside a value.
        "80.89999999999999997",
        R"([80.89999999999999997, -0.100000000000000000000001, 123456789012345678901.5, 1.000000000000000000001e10])",
        R"({"a":[2.2250738585072011e-308, 4.9406564584124654e-324, 1e-400, 9007199254740993.0000000000001]})",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        auto got = parse_line(line);
        ASSERT_TRUE(got.has_value());
        expect_same(*got, json::parse(line));
    }
}

// Lines the library reader refuses are refused, whichever reader finds the fault.
TEST(LineParser, RefusesWhatTheLibraryReaderRefuses) {
    const std::vector<std::string> lines = {
        R"(["\ud800"])",        // high surrogate alone
        R"(["\udc00"])",        // low surrogate alone
        R"(["\ud800\u0041"])",  // high surrogate and no low one
        R"(["\x"])",            // unknown escape
        "[\"tab\there\"]",      // raw control character in a text
        R"([1e400])",           // beyond double
        R"([-1e400])",
        R"([01])",
        R"([1.])",
        R"([.5])",
        R"([+1])",
        R"([NaN])",
        R"({"a":1,})",
        R"([1,])",
        R"({"a"})",
        R"({1:2})",
        "[1] [2]",
        "",
        "   ",
        "[1",
        "tru",
        "\xEF\xBB\xBF[1]",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parse_line(line).has_value());
        EXPECT_TRUE(json::parse(line, nullptr, false).is_discarded() || line.rfind("\xEF\xBB\xBF", 0) == 0);
    }
}

// A literal alone on its line followed by another byte is refused whatever the padding
// after the line holds (the reader's padding holds what the lines before left there).
TEST(LineParser, RefusesALiteralWithBytesAfterItWhateverFollowsTheLine) {
    const std::vector<std::string> lines = {"falseu", "false1", "falsef", "nullx", "null1", "trueu", "true1"};
    for (const char fill : {' ', ']', '}', ',', '1', '"', '\0'}) {
        for (const auto& line : lines) {
            SCOPED_TRACE(line + " with padding " + std::to_string(static_cast<int>(fill)));
            const std::string padded = line + std::string(kLinePadding, fill);
            EXPECT_FALSE(parse_padded_line(std::string_view(padded.data(), line.size())).has_value());
            const std::string spaced = line + " ";
            const std::string padded_spaced = spaced + std::string(kLinePadding, fill);
            EXPECT_FALSE(parse_padded_line(std::string_view(padded_spaced.data(), spaced.size())).has_value());
        }
        for (const std::string line : {"false", "true", "null", "false \r\n", "[false,null]"}) {
            const std::string padded = line + std::string(kLinePadding, fill);
            EXPECT_EQ(parse_padded_line(std::string_view(padded.data(), line.size())), json::parse(line)) << line;
        }
    }
}

TEST(LineParser, DepthLimitHoldsForObjectsAndArrays) {
    auto objects = [](std::size_t depth) {
        std::string s;
        for (std::size_t i = 0; i < depth; ++i) s += "{\"k\":";
        s += "1";
        for (std::size_t i = 0; i < depth; ++i) s += "}";
        return s;
    };
    auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_line(objects(kMaxDepth)).has_value());
    EXPECT_FALSE(parse_line(objects(kMaxDepth + 1)).has_value());
    EXPECT_TRUE(parse_line(arrays(kMaxDepth)).has_value());
    EXPECT_FALSE(parse_line(arrays(kMaxDepth + 1)).has_value());
    // Far beyond what the fast reader itself nests.
    EXPECT_FALSE(parse_line(arrays(5000)).has_value());
}

// The parser keeps its buffers from line to line: a short line after a long one must
// not pick up anything of the long one.
TEST(LineParser, ShortLineAfterALongOne) {
    json big = json::array();
    for (int i = 0; i < 2000; ++i) big.push_back({{"id", "srv-" + std::to_string(i)}, {"text", std::string(100, 'x')}});
    auto first = parse_line(big.dump());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, big);
    auto second = parse_line(R"({"a":"b"})");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, json({{"a", "b"}}));
}

}  // namespace
}  // namespace trelvik::wire
