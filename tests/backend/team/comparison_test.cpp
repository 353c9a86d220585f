/*
 * Tests the three-way comparison of a common earlier document with two edited copies, "mine" and
 * "theirs". Changes are listed by field path, and the merge takes one-sided changes by itself but
 * needs a choice for each conflict. The last test covers how changes are shown: secrets stay out
 * of the record and long texts are cut into sections.
 */
#include "backend/team/comparison.hpp"

#include <gtest/gtest.h>

namespace trelvik::backend::team {
namespace {

Json doc_with(Json servers) {
    return Json{{"servers", std::move(servers)},
                {"keys", Json::array()},
                {"credentials", Json::array()},
                {"templates", Json::array()},
                {"settings", Json::object()}};
}

Json server(const char* id, const char* host, Json notes = Json::array()) {
    return Json{{"id", id},
                {"name", std::string("srv-") + id},
                {"host", host},
                {"notes", std::move(notes)},
                {"vnc", {{"port", 5900}}}};
}

// Returns the first match in any record, or null. The pointer refers into the vector, so it holds
// only while that vector lives unchanged.
const Change* find(const std::vector<Change>& changes, const std::string& field) {
    for (const auto& c : changes)
        if (c.field == field) return &c;
    return nullptr;
}

TEST(Comparison, FieldsChangedOnOneSideMergeAndOnlyBothSidesConflict) {
    Json before = doc_with({server("1", "a")});
    Json mine = before, theirs = before;
    // The host is changed on both sides to different values and so conflicts; the port and the
    // name are each changed on one side only.
    mine["servers"][0]["host"] = "mine-host";
    mine["servers"][0]["vnc"]["port"] = 5901;
    theirs["servers"][0]["host"] = "their-host";
    theirs["servers"][0]["name"] = "renamed";

    auto changes = compare_documents(before, mine, theirs);
    ASSERT_NE(find(changes, "host"), nullptr);
    EXPECT_TRUE(find(changes, "host")->conflict());
    ASSERT_NE(find(changes, "vnc.port"), nullptr);
    EXPECT_FALSE(find(changes, "vnc.port")->conflict());
    EXPECT_FALSE(find(changes, "name")->conflict());

    // Without a choice for the host the merge throws instead of picking a side.
    EXPECT_THROW(merge_documents(before, mine, theirs, {}), std::invalid_argument);
    // Choices are given by the change's key, not by its field path, which could recur in other
    // records.
    std::string key = find(changes, "host")->key;
    for (auto [choice, host] : {std::pair{"mine", "mine-host"}, std::pair{"theirs", "their-host"}}) {
        Json merged = merge_documents(before, mine, theirs, {{key, choice}});
        EXPECT_EQ(merged["servers"][0]["host"], host) << choice;
        EXPECT_EQ(merged["servers"][0]["vnc"]["port"], 5901);  // only mine changed it
        EXPECT_EQ(merged["servers"][0]["name"], "renamed");    // only theirs changed it
    }
}

TEST(Comparison, RecordsAndNotesAddedOrRemovedOnEitherSideAreKept) {
    Json note1{{"id", "n1"}, {"title", "t"}, {"text", "x"}};
    Json before = doc_with({server("1", "a", {note1}), server("2", "b")});
    Json mine = before, theirs = before;
    mine["servers"].push_back(server("3", "new-mine"));  // added by me
    mine["servers"][0]["notes"].push_back({{"id", "n2"}, {"title", "mine"}, {"text", "y"}});
    // Index 1 is server "2", which mine leaves untouched, so its removal is no conflict.
    theirs["servers"].erase(1);  // removed by them
    theirs["servers"][0]["notes"][0]["text"] = "edited";

    auto changes = compare_documents(before, mine, theirs);
    for (const auto& c : changes) EXPECT_FALSE(c.conflict()) << c.key;
    Json merged = merge_documents(before, mine, theirs, {});
    // Servers 1 and 3 remain: 2 is removed by them and 3 added by me, which puts "new-mine" at
    // index 1.
    ASSERT_EQ(merged["servers"].size(), 2u);
    EXPECT_EQ(merged["servers"][0]["notes"].size(), 2u);
    EXPECT_EQ(merged["servers"][0]["notes"][0]["text"], "edited");
    EXPECT_EQ(merged["servers"][1]["host"], "new-mine");
    ASSERT_NE(find(changes, "notes[1]"), nullptr);
}

TEST(Comparison, SecretsAreMarkedHiddenAndLongValuesComeInSections) {
    Json before = doc_with(Json::array());
    before["credentials"] = Json::array({{{"id", "c"}, {"name", "root"}, {"secret", "old"}}});
    Json mine = before;
    mine["credentials"][0]["secret"] = "new-secret";
    // Passing the earlier document as theirs leaves the secret as the single change.
    auto changes = compare_documents(before, mine, before);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].hidden);
    Json record = change_record(changes[0]);
    // Searches the whole serialized record, so the secret may not turn up under another field
    // either.
    EXPECT_EQ(record.dump().find("new-secret"), std::string::npos);

    Change long_text;
    long_text.key = "k";
    long_text.mine = std::string(3000, 'x') + "ä";
    Json preview = change_record(long_text);
    EXPECT_EQ(preview["valueInfo"]["mine"]["truncated"], true);
    EXPECT_EQ(preview["mine"].get<std::string>().size(), kPreviewChars);

    std::string text = "aä" + std::string(10, 'b');  // "ä" is two bytes
    // Two bytes from offset 0 would take "a" and the first half of "ä". The section therefore ends
    // after one byte, and the next starts at 1.
    Json first = value_section(text, 0, 2);          // must not cut "ä" in half
    EXPECT_EQ(first["text"], "a");
    EXPECT_EQ(first["nextOffset"], 1);
    Json rest = value_section(text, 1, 100);
    EXPECT_EQ(rest["text"], "ä" + std::string(10, 'b'));
    // Offsets and lengths count bytes: 1 + 2 + 10 = 13 for the whole text, not just for this
    // section.
    EXPECT_EQ(rest["totalLength"], text.size());
}

}  // namespace
}  // namespace trelvik::backend::team
