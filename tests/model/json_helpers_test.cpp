/*
 * Pins how loosely typed JSON records are read without failing: a missing or mistyped member
 * becomes an empty text, an empty array, false or null. On top of these reads come a strict
 * comparison, json_equal, and display_date, which reorders a date text. The tests are tables of
 * inputs and results, with no state shared between them.
 */
#include "model/json_helpers.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(JsonHelpers, MemberReadsTreatMissingAndMistypedAsEmpty) {
    const json record = {{"name", "web"}, {"port", 22}, {"tags", {"a", 1}}, {"nothing", nullptr}};
    struct Case {
        json record;
        const char* name;
        std::string text;
        std::size_t array_size;
    };
    // One record holds a member of several types, so each row shows what the text and array
    // readers make of it: "tags" is an empty text but an array of 2, "port" is empty for both. The
    // last three rows pass an array, a text and null in place of an object.
    const Case cases[] = {
        {record, "name", "web", 0},    {record, "port", "", 0},    {record, "tags", "", 2},
        {record, "nothing", "", 0},    {record, "missing", "", 0}, {json::array({"name"}), "name", "", 0},
        {json("name"), "name", "", 0}, {json(), "name", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.dump() + " / " + c.name);
        EXPECT_EQ(json_string(c.record, c.name), c.text);
        EXPECT_EQ(json_str_or_empty(c.record, c.name), c.text);
        EXPECT_EQ(json_array(c.record, c.name).size(), c.array_size);
    }
}

TEST(JsonHelpers, FlagIsOnlyTheValueTrue) {
    const json record = {{"yes", true}, {"no", false}, {"text", "true"}, {"one", 1}, {"nothing", nullptr}};
    EXPECT_TRUE(json_flag(record, "yes"));
    for (const char* name : {"no", "text", "one", "nothing", "missing"}) EXPECT_FALSE(json_flag(record, name)) << name;
    EXPECT_FALSE(json_flag(json::array({true}), "yes"));
    EXPECT_FALSE(json_flag(json(true), "yes"));
}

TEST(JsonHelpers, StrOrEmptyBorrowsTheRecordsOwnText) {
    const json record = {{"name", "a fairly long server name beyond any short buffer"}};
    const auto view = json_str_or_empty(record, "name");
    // Equal data pointers prove that no copy was made. The view is therefore valid only while the
    // record lives and its text stays unchanged.
    EXPECT_EQ(view.data(), record["name"].get_ref<const std::string&>().data());
}

TEST(JsonHelpers, MemberOrNullMakesTwoMissingMembersEqual) {
    // Here a missing member reads as JSON null, even on the number 5, so two absent ports compare
    // equal; json_member reports absence as a null pointer instead.
    EXPECT_TRUE(json_equal(json_member_or_null(json::object(), "port"), json_member_or_null(json(5), "port")));
    EXPECT_EQ(json_member(json::object(), "port"), nullptr);
}

TEST(JsonHelpers, EqualityNeedsSameTypeAndValue) {
    struct Case {
        json a, b;
        bool equal;
    };
    // An integer never equals a float, also deep inside a value: 2 against 2.0 makes the whole
    // objects differ. An absent member is not the same as one holding null.
    const Case cases[] = {
        {json(22), json(22u), true},  // parsed numbers are unsigned, built ones signed
        {json(22), json(22.0), false},
        {json(22), json("22"), false},
        {json(nullptr), json(nullptr), true},
        {json(false), json(nullptr), false},
        {json::parse(R"({"a":[1,{"b":2}]})"), json::parse(R"({"a":[1,{"b":2}]})"), true},
        {json::parse(R"({"a":[1,{"b":2}]})"), json::parse(R"({"a":[1,{"b":2.0}]})"), false},
        {json::parse(R"({"a":1})"), json::parse(R"({"a":1,"b":null})"), false},
        {json::array({1, 2}), json::array({2, 1}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.dump() + " vs " + c.b.dump());
        EXPECT_EQ(json_equal(c.a, c.b), c.equal);
        // Swapped arguments must give the same answer.
        EXPECT_EQ(json_equal(c.b, c.a), c.equal);
    }
}

TEST(JsonHelpers, DisplayDate) {
    // The text is split at the first two dashes and the parts are reversed, with no check for
    // digits. "a-b-c-d" gives "a", "b" and the rest "c-d", hence "c-d.b.a". With fewer than two
    // dashes the text comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-07", "07.03.2024"},
        {"2024-03", "2024-03"},
        {"20240307", "20240307"},
        {"", ""},
        {"a-b-c-d", "c-d.b.a"},
        {"--", ".."},
        {"2024-3-7T10:00", "7T10:00.3.2024"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(display_date(in), out) << in;
}

}  // namespace
}  // namespace trelvik
