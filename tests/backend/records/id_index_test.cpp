/*
 * Checks an id lookup through an index against find_record's plain walk over the same JSON list,
 * with the walk as the reference. In the default mode the index hears nothing of changes to the
 * list; in told mode each change is followed by appended() or moved(). A single index and list run
 * through all cases of a test, so each case builds on the ones before it and their order matters.
 */
#include "backend/records/id_index.hpp"

#include <gtest/gtest.h>

#include <string>

#include "backend/records/records.hpp"

namespace trelvik::backend {
namespace {

// Record i has the id "r" plus i and n equal to i, so r250 is missing from a list of 200 but
// present in one of 300.
Json long_list(std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(Json{{"id", to_text("r" + std::to_string(i))}, {"n", i}});
    return list;
}

// The index must find what a walk finds, also after the list changed under it.
TEST(IdIndex, FindsWhatAWalkFindsAfterEveryKindOfChange) {
    IdIndex index;
    Json list = long_list(200);
    // Looks up once before the first change, so the later finds meet an index that has already
    // been used on the old list.
    ASSERT_NE(index.find(list, Json("r150")), nullptr);

    struct Case {
        const char* change;
        void (*apply)(Json&);
    } cases[] = {
        {"removed in front", [](Json& l) { erase_record(l, Json("r3")); }},
        {"appended",
         [](Json& l) {
             l.push_back(Json{{"id", "new"}, {"n", -1}});
         }},
        {"replaced whole", [](Json& l) { l = long_list(300); }},
        {"reordered", [](Json& l) { std::swap(l[10], l[190]); }},
        {"duplicate appended",
         [](Json& l) {
             l.push_back(Json{{"id", "r20"}, {"n", -2}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply(list);
        for (const char* id : {"r0", "r3", "r10", "r20", "r150", "r190", "r250", "new", "gone"}) {
            SCOPED_TRACE(id);
            // Compares addresses, so with two r20 in the list the index must pick the same one as
            // the walk; for "gone" both must give null.
            EXPECT_EQ(index.find(list, Json(id)), find_record(list, Json(id)));
        }
    }
}

// Told of every change (the journal's replay), the index answers "absent" without a
// walk, and still finds what a walk finds.
TEST(IdIndex, ToldOfEveryChangeFindsWhatAWalkFinds) {
    IdIndex index(IdIndex::Changes::Told);
    Json list = long_list(200);
    ASSERT_NE(index.find(list, Json("r150")), nullptr);

    // The call to the index comes after the list was changed: appended() for a push at the end,
    // moved() when elements shift or the list is replaced.
    struct Case {
        const char* change;
        void (*apply)(Json&, IdIndex&);
    } cases[] = {
        {"appended",
         [](Json& l, IdIndex& i) {
             l.push_back(Json{{"id", "new"}, {"n", -1}});
             i.appended(l);
         }},
        {"duplicate appended",
         [](Json& l, IdIndex& i) {
             l.push_back(Json{{"id", "r20"}, {"n", -2}});
             i.appended(l);
         }},
        {"removed in front",
         [](Json& l, IdIndex& i) {
             erase_record(l, Json("r3"));
             i.moved(l);
         }},
        {"replaced whole",
         [](Json& l, IdIndex& i) {
             l = long_list(300);
             i.moved(l);
         }},
        {"appended after the replacement",
         [](Json& l, IdIndex& i) {
             l.push_back(Json{{"id", "late"}, {"n", -3}});
             i.appended(l);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply(list, index);
        for (const char* id : {"r0", "r3", "r20", "r150", "r250", "new", "late", "gone"}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(index.find(list, Json(id)), find_record(list, Json(id)));
        }
    }
}

TEST(IdIndex, IdsThatAreNoTextCompareAsJsonValues) {
    IdIndex index;
    Json list = long_list(100);
    list.push_back(Json{{"id", 7}, {"n", "number"}});
    list.push_back(Json{{"n", "no id"}});
    list.push_back(Json("no record"));
    // JSON numbers compare by value, so 7.0 finds the id 7, while the text "7" does not.
    EXPECT_EQ((*index.find(list, Json(7.0)))["n"], "number");
    EXPECT_EQ(index.find(list, Json("7")), nullptr);
    EXPECT_EQ((*index.find(list, Json("r99")))["n"], 99);
    Json not_a_list = Json::object();
    EXPECT_EQ(index.find(not_a_list, Json("r1")), nullptr);
}

}  // namespace
}  // namespace trelvik::backend
