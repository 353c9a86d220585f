// The backend's writer must put out exactly what the JSON library puts out (compact,
// invalid UTF-8 replaced): the store's files, the state and every reply depend on it.
#include "backend/json.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelvik::backend {
namespace {

JsonText library_dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriter, WritesWhatTheLibraryWrites) {
    const std::vector<std::pair<const char*, Json>> cases = {
        {"scalars", Json::array({nullptr, true, false, 0, -1, 42u, "", "plain text"})},
        {"integer limits",
         Json::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                      std::numeric_limits<std::uint64_t>::max()})},
        {"fractions", Json::array({0.0, -0.0, 1.0, 0.1, 1e100, -2.5e-300, 123456.789})},
        {"escapes", Json::array({"\"quoted\"", "back\\slash", "tab\tnew\nline\r", std::string("nul\0x", 5),
                                 "\x01\x1f\x7f", "slash / stays"})},
        {"UTF-8", Json::array({"Grüße", "中文", "😀",
                               "Stra\xC3\x9F"
                               "e"})},
        {"invalid UTF-8 replaced", Json::array({"\xC3\x28", "ab\xFF", "\xE0\x80\xAF", "\xED\xA0\x80", "cut \xE4\xB8"})},
        {"keys",
         Json{{"", 1}, {"a\"b", 2}, {"ä", 3}, {"\x01", 4}, {"plain", {{"nested", Json::array({Json::object()})}}}}},
        {"empty containers", Json{{"a", Json::array()}, {"o", Json::object()}}},
        {"records", Json::array({Json{{"id", "srv-1"}, {"name", "Müller"}, {"port", 22}, {"services", {"ssh"}}},
                                 Json{{"id", 7}, {"text", std::string(300, 'x')}, {"favorite", true}}})},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dump(value), library_dump(value));
        JsonText appended = "prefix:";
        dump_into(value, appended);
        EXPECT_EQ(appended, "prefix:" + library_dump(value));
    }
}

TEST(JsonMembers, ArrayMemberIsEmptyUnlessTheMemberIsAnArray) {
    struct Case {
        Json object;
        Json expected;
    };
    const Case cases[] = {
        {Json{{"a", Json::array({1, 2})}}, Json::array({1, 2})},
        {Json{{"a", Json::array()}}, Json::array()},
        {Json{{"b", Json::array({1})}}, Json::array()},
        {Json{{"a", Json::object()}}, Json::array()},
        {Json{{"a", "text"}}, Json::array()},
        {Json{{"a", nullptr}}, Json::array()},
        {Json::array({Json::array({1})}), Json::array()},
        {Json(), Json::array()},
    };
    for (const Case& c : cases) EXPECT_EQ(array_member(c.object, "a"), c.expected) << c.object.dump();
}

}  // namespace
}  // namespace trelvik::backend
