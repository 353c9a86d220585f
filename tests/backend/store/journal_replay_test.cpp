// Replaying records with an index told of every change: a section the document did not
// have yet moves the lists beside it, and the index must not take one list for another.
#include <gtest/gtest.h>

#include <string>

#include "backend/records/id_index.hpp"
#include "backend/store/journal.hpp"

namespace trelvik::backend {
namespace {

Json long_list(const std::string& prefix) {
    Json list = Json::array();
    for (std::size_t i = 0; i < IdIndex::kMinIndexed + 1; ++i)
        list.push_back(Json{{"id", prefix + std::to_string(i)}, {"v", 0}});
    return list;
}

Json replay_record(std::int64_t follows, Json ops) {
    return Json{{"follows", follows}, {"revision", follows + 1}, {"keep", false}, {"ops", std::move(ops)}};
}

Json put(const std::string& list, const std::string& id, int v) {
    return Json::array({"put", list, dump(Json(id)), Json{{"id", id}, {"v", v}}});
}

TEST(JournalReplay, ANewSectionOrRevisionDoesNotMisleadTheIndex) {
    struct Case {
        const char* what;
        bool with_revision;
        Json added;  // ops that add a member to the document
    } cases[] = {
        {"a whole new section", true, Json::array({Json::array({"whole", "aaa", Json::object()})})},
        {"the first revision", false, Json::array()},
    };
    for (const auto& c : cases) {
        // Room for more members, so that adding one moves the others within the same block.
        Json doc = Json::object();
        doc.get_ref<Json::object_t&>().reserve(8);
        doc["keys"] = long_list("k");
        doc["servers"] = long_list("s");
        doc["templates"] = long_list("t");
        if (c.with_revision) doc["revision"] = 1;
        IdIndex ids(IdIndex::Changes::Told);
        DocChange change;
        ASSERT_TRUE(apply_journal_record(
            doc,
            replay_record(1, Json::array({put("keys", "k1", 1), put("servers", "s1", 1), put("templates", "t1", 1)})),
            change, &ids))
            << c.what;
        ASSERT_TRUE(apply_journal_record(doc, replay_record(2, c.added), change, &ids)) << c.what;
        ASSERT_TRUE(apply_journal_record(
            doc, replay_record(3, Json::array({put("keys", "k2", 2), put("servers", "s2", 2)})), change, &ids))
            << c.what;
        // Replaced in place, not added a second time.
        EXPECT_EQ(doc["keys"].size(), IdIndex::kMinIndexed + 1) << c.what;
        EXPECT_EQ(doc["servers"].size(), IdIndex::kMinIndexed + 1) << c.what;
        EXPECT_EQ(doc["keys"][2]["v"], 2) << c.what;
        EXPECT_EQ(doc["servers"][2]["v"], 2) << c.what;
        EXPECT_EQ(doc["templates"].size(), IdIndex::kMinIndexed + 1) << c.what;
    }
}

}  // namespace
}  // namespace trelvik::backend
