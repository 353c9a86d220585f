/*
 * Holds the project's Json type against nlohmann's default basic_json, which keeps objects in
 * std::map. Both are given the same input, and their dumps, error messages and comparison results
 * must agree, so the library supplies the expected values and few are written out by hand. The
 * remaining tests cover what has no counterpart there: assigning many members at once, refusing a
 * parser callback, and wiping a value.
 */
#include "lib/json/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/secure/wipe_json.hpp"

namespace trelvik {
namespace {

using TreeOfMaps = nlohmann::basic_json<>;

// What the library's tree of std::maps reads and writes is the measure: the same text
// gives the same value, written back byte for byte the same, or the same error.
void expect_same_reading(const std::string& text) {
    // With the last argument false a syntax error gives a discarded value instead of an exception,
    // so both outcomes can be compared first.
    const auto library = TreeOfMaps::parse(text, nullptr, false);
    const auto ours = Json::parse(text, nullptr, false);
    ASSERT_EQ(ours.is_discarded(), library.is_discarded()) << text;
    // Both refused the text. It is parsed again with exceptions on, because only the exception
    // carries the message to compare.
    if (library.is_discarded()) {
        std::string library_error;
        std::string our_error;
        try {
            [[maybe_unused]] const auto value = TreeOfMaps::parse(text);
        } catch (const TreeOfMaps::exception& e) {
            library_error = e.what();
        }
        try {
            [[maybe_unused]] const auto value = Json::parse(text);
        } catch (const Json::exception& e) {
            our_error = e.what();
        }
        EXPECT_EQ(our_error, library_error) << text;
        return;
    }
    EXPECT_EQ(ours.dump(), library.dump()) << text;
    // The indented form takes line breaks and nesting into the comparison as well.
    EXPECT_EQ(ours.dump(2), library.dump(2)) << text;
}

TEST(JsonTree, ReadsAndWritesEveryTextAsTheTreeOfMaps) {
    const std::vector<std::string> texts = {
        R"({"b":1,"a":2,"c":{"z":[1,{"y":2,"x":3}],"y":null}})",
        R"({"a":1,"a":2})",                            // a repeated key keeps its last value
        R"({"a":{"x":1},"b":0,"a":{"y":2}})",          // ... also when it is an object
        R"({"b":[{"d":1,"c":2}],"a":[],"b":"last"})",  // the replaced value held members
        R"({"Z":1,"a":2,"\u00e4":3,"~":4,"":5,"a\u0000b":6,"a\u0000":7})",
        R"([{"b":1,"a":2},{"b":1,"a":2,"b":3},{}])",
        R"({"n":[-0,0.0,-0.0,1e400,18446744073709551615,-9223372036854775808,1.5e-7]})",
        R"("alone")",
        "  42  ",
        R"({"a":1,})",  // errors: the same, with the same message
        R"({"a":1)",
        R"({"a" 1})",
        R"([1,2)",
        "",
        R"({"a":"\ud800"})",
        R"({"a":1} x)",
    };
    for (const auto& text : texts) expect_same_reading(text);
}

TEST(JsonTree, SortsALargeObjectWithItsKeysInReverse) {
    std::string text = "{";
    // Counts down from k49999 to k0, and the last round writes the closing brace instead of a
    // comma.
    for (int i = 50000; i-- > 0;) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i > 0 ? "," : "}");
    // Position 1 is just behind the opening brace. The early "first" must lose to the 7 that comes
    // much later, so sorting has to respect which of two equal keys came last.
    text.insert(1, "\"k7\":\"first\",");  // and one key repeated, first of all
    expect_same_reading(text);
    EXPECT_EQ(Json::parse(text)["k7"], 7);
}

TEST(JsonTree, BuildsInWhateverOrderAsTheTreeOfMaps) {
    // A repeated key of an initializer list keeps its first value, as a tree map keeps it.
    const Json ours = {{"b", 1}, {"a", {{"y", 2}, {"x", 3}}}, {"b", 2}, {"c", Json::array({1, "t"})}};
    const TreeOfMaps library = {{"b", 1}, {"a", {{"y", 2}, {"x", 3}}}, {"b", 2}, {"c", TreeOfMaps::array({1, "t"})}};
    EXPECT_EQ(ours.dump(), library.dump());

    Json edited = Json::object();
    TreeOfMaps edited_library = TreeOfMaps::object();
    // The order makes new keys land before, between and behind those present, and the second "m"
    // meets a key that already exists.
    for (const char* key : {"m", "c", "x", "a", "m", "d"}) {
        edited[key] = key;
        edited_library[key] = key;
    }
    edited.erase("x");
    edited_library.erase("x");
    // After the erase the keys are a, c, d, m. The update puts "b" between a and c and "z" at the
    // end, giving a, b, c, d, m, z.
    edited.update(Json{{"b", 1}, {"z", 2}});
    edited_library.update(TreeOfMaps{{"b", 1}, {"z", 2}});
    EXPECT_EQ(edited.dump(), edited_library.dump());
}

TEST(JsonTree, AssigningMembersAtOnceIsAssigningThemOneByOne) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"b":1,"d":2})", R"({"a":3,"b":4,"c":5,"e":6})"},  // before, between, over and after
        {R"({"a":1})", R"({})"},
        {"null", R"({"x":[1],"y":{"z":2}})"},
        {R"({"m":{"deep":1}})", R"({"m":"flat"})"},
    };
    for (const auto& [before, from] : cases) {
        Json at_once = Json::parse(before);
        Json one_by_one = at_once;
        const Json source = Json::parse(from);
        // In the first case {"b":1,"d":2} must become {"a":3,"b":4,"c":5,"d":2,"e":6}. Members are
        // replaced and not merged: in the last case the object under "m" gives way to a string.
        assign_members(at_once, source);
        // A null target counts as an empty object.
        if (one_by_one.is_null()) one_by_one = Json::object();
        for (const auto& [key, value] : source.items()) one_by_one[key] = value;
        EXPECT_EQ(at_once.dump(), one_by_one.dump()) << before << " " << from;
    }
}

TEST(JsonTree, ComparesObjectsAsTheTreeOfMaps) {
    const std::vector<std::string> texts = {R"({})",      R"({"a":1})",    R"({"a":2})",  R"({"a":1,"b":1})",
                                            R"({"b":0})", R"({"a":null})", R"({"a":1.0})"};
    // Each text meets each other and itself, in both orders. The pair {"a":1} and {"a":1.0} is
    // there because the library compares integers and floats by value.
    for (const auto& left : texts) {
        for (const auto& right : texts) {
            const auto ours_left = Json::parse(left), ours_right = Json::parse(right);
            const auto library_left = TreeOfMaps::parse(left), library_right = TreeOfMaps::parse(right);
            EXPECT_EQ(ours_left == ours_right, library_left == library_right) << left << " " << right;
            EXPECT_EQ(ours_left < ours_right, library_left < library_right) << left << " " << right;
        }
    }
}

TEST(JsonTree, ReadsTheBinaryFormatsAsTheTreeOfMaps) {
    const auto library = TreeOfMaps::parse(R"({"b":[1,{"d":true,"c":"x"}],"a":-1})");
    // The library's tree writes the bytes, so only the reading side of Json is under test.
    EXPECT_EQ(Json::from_cbor(TreeOfMaps::to_cbor(library)).dump(), library.dump());
    EXPECT_EQ(Json::from_msgpack(TreeOfMaps::to_msgpack(library)).dump(), library.dump());
    // An announced length no container can hold is refused as the library refuses it.
    for (std::uint8_t head : {0x9B, 0xBB}) {  // an array, a map
        // The head byte announces a length in the next eight bytes, highest first; here that is
        // 2^63 - 1 elements, with none following.
        const std::vector<std::uint8_t> huge = {head, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::string library_error;
        try {
            [[maybe_unused]] const auto value = TreeOfMaps::from_cbor(huge);
        } catch (const TreeOfMaps::out_of_range& e) {
            library_error = e.what();
        }
        // Makes sure the library did refuse the input, so that the message below is not compared
        // with an empty string.
        ASSERT_FALSE(library_error.empty());
        try {
            [[maybe_unused]] const auto value = Json::from_cbor(huge);
            // Reached only if the read returns instead of throwing.
            ADD_FAILURE() << "read";
        } catch (const Json::out_of_range& e) {
            EXPECT_EQ(e.what(), library_error);
        }
    }
}

TEST(JsonTree, RefusesAFilterCallbackRatherThanReadingWithoutIt) {
    const Json::parser_callback_t keep_all = [](int, Json::parse_event_t, Json&) { return true; };
    // This callback keeps everything, so ignoring it would give the right value here, yet it must
    // still be refused. std::logic_error is not a base of the library's own exceptions, so a parse
    // error would not satisfy the check.
    EXPECT_THROW([[maybe_unused]] const auto value = Json::parse(R"({"a":1})", keep_all), std::logic_error);
}

TEST(JsonTree, WipingEmptiesEveryObject) {
    Json value = Json::parse(R"({"pass":"geheim","nested":{"key":"wert","list":[{"a":"b"}]}})");
    // Works on the value in place and leaves it null, not an empty object.
    secure::wipe_json(value);
    EXPECT_TRUE(value.is_null());
}

}  // namespace
}  // namespace trelvik
