/*
 * Covers lookup and removal of records by JSON equality of their ids, where the number 1 and the
 * text "1" differ, and the format and uniqueness of new ids.
 */
#include "backend/records/records.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace trelvik::backend {
namespace {

TEST(Records, FindsByJsonEqualIds) {
    Json list = Json::array({Json{{"id", "1"}, {"n", "text"}}, Json{{"id", 1}, {"n", "number"}}, Json("no record")});
    EXPECT_EQ((*find_record(list, Json(1)))["n"], "number");
    EXPECT_EQ((*find_record(list, Json("1")))["n"], "text");
    EXPECT_EQ(find_record(list, Json("2")), nullptr);
    EXPECT_TRUE(erase_record(list, Json("1")));
    EXPECT_FALSE(erase_record(list, Json("1")));
    EXPECT_EQ(list.size(), 2u);
}

TEST(Records, NewIdsAreUnique) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.insert(new_record_id());
    EXPECT_EQ(ids.size(), 1000u);
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
    EXPECT_TRUE(std::regex_match(*ids.begin(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

}  // namespace
}  // namespace trelvik::backend
