// The texts kept per record: after each kind of change the kept text equals a fresh
// serialisation, the journal operations the change produced turn the document before it
// into the document after it, and a snapshot taken before it is left as it was.
#include "backend/store/record_cache.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "backend/store/document.hpp"
#include "backend/store/journal.hpp"

namespace trelvik::backend {
namespace {

// The cases below address these records by position and by id together, so "b" has to stay at
// index 1 and "c" at index 2. Reordering the list would make a case edit one record and name
// another.
Json sample() {
    Json doc = new_document();
    for (const char* id : {"a", "b", "c", "d"})
        doc["servers"].push_back(Json{{"id", id}, {"name", std::string("Server ") + id}, {"notes", Json::array()}});
    // The secret last, in the middle and alone beside the id: the state leaves it out
    // wherever it stands.
    doc["credentials"].push_back(Json{{"id", "k1"}, {"label", "root"}, {"secret", "geheim"}});
    doc["credentials"].push_back(Json{{"id", "k2"}, {"secret", "geheim2"}, {"url", "https://x"}});
    doc["credentials"].push_back(Json{{"secret", "geheim3"}, {"id", "k3"}});
    doc["privateKeys"]["key1"] = "PEM";
    // The names leave a gap between server:a and server:c, so that a case can add server:b between
    // two members that already exist.
    doc["revisions"]["server:a"] = 1;
    doc["revisions"]["server:c"] = 1;
    return doc;
}

// A change does two jobs: it edits the document, and it notes in the DocChange what it touched.
// The cache is told of the edit only through those notes, so a new case must fill in both.
struct Case {
    const char* what;
    std::function<void(Json&, DocChange&)> change;
};

TEST(RecordCache, EveryKindOfChangeKeepsTheTextAndReplaysToTheSameDocument) {
    const Case cases[] = {
        {"a record changed in place",
         [](Json& d, DocChange& c) {
             d["servers"][1]["name"] = "neu";
             c.records.emplace("servers", record_cache_key("b"));
         }},
        {"a nested record added",
         [](Json& d, DocChange& c) {
             d["servers"][2]["notes"].push_back(Json{{"id", "n1"}, {"text", "Notiz"}});
             // The note has no entry of its own; the change is named by the server record that
             // holds it.
             c.records.emplace("servers", record_cache_key("c"));
         }},
        {"a record appended",
         [](Json& d, DocChange& c) {
             d["servers"].push_back(Json{{"id", "e"}, {"name", "fünf"}});
             c.lists.insert("servers");
         }},
        {"a record removed from the middle",
         [](Json& d, DocChange& c) {
             d["servers"].erase(1);
             c.lists.insert("servers");
         }},
        {"removed, changed and appended at once",
         [](Json& d, DocChange& c) {
             // Erasing index 0 moves the rest down, so servers[0] is now "b" and the list ends as
             // b, c, d, f. The list entry covers what left and what joined, while "b" stayed under
             // the same id and needs its own entry for its new name.
             d["servers"].erase(0);
             d["servers"][0]["name"] = "b2";
             d["servers"].push_back(Json{{"id", "f"}});
             c.lists.insert("servers");
             c.records.emplace("servers", record_cache_key("b"));
         }},
        {"the order changed",
         [](Json& d, DocChange& c) {
             std::swap(d["servers"][0], d["servers"][3]);
             c.lists.insert("servers");
         }},
        {"a map member added and one removed",
         [](Json& d, DocChange& c) {
             // One member in and one out leaves the count at one, so comparing sizes alone would
             // not show this change.
             d["privateKeys"]["key2"] = "PEM2";
             d["privateKeys"].erase("key1");
             c.lists.insert("privateKeys");
         }},
        {"a map member changed by name",
         [](Json& d, DocChange& c) {
             d["revisions"]["server:a"] = 7;
             d["revisions"]["server:b"] = 7;
             // Map members are named by their plain key, without record_cache_key. Here server:a
             // exists already and server:b is new, and both are reported the same way.
             c.records.emplace("revisions", "server:a");
             c.records.emplace("revisions", "server:b");
         }},
        {"a map member added between two, one with a name to escape",
         [](Json& d, DocChange& c) {
             d["revisions"]["server:b"] = 3;
             d["revisions"]["server:\"q\\"] = 3;
             c.records.emplace("revisions", "server:b");
             c.records.emplace("revisions", "server:\"q\\");
         }},
        {"a map member with a name to escape found by a walk",
         [](Json& d, DocChange& c) {
             d["privateKeys"]["k\"ey"] = "PEM3";
             c.lists.insert("privateKeys");
         }},
        {"a credential added whose secret the state must leave out",
         [](Json& d, DocChange& c) {
             d["credentials"].push_back(Json{{"id", "k4"}, {"secret", "geheim4"}, {"serverId", "s1"}});
             c.lists.insert("credentials");
         }},
        {"a member replaced whole",
         [](Json& d, DocChange& c) {
             d["settings"]["idleMinutes"] = 5;
             c.sections.insert("settings");
         }},
        {"a secret changed",
         [](Json& d, DocChange& c) {
             d["credentials"][0]["secret"] = "anders";
             c.records.emplace("credentials", record_cache_key("k1"));
         }},
    };
    for (const auto& test : cases) {
        Json before = sample();
        RecordCache cache;
        cache.build(before);
        // Taken before the change, a snapshot still writes the document as it was then.
        const RecordCache::Snapshot snapshot = cache.snapshot();
        // The change is made on a copy, because the untouched document is needed later to check
        // the snapshot and as the starting point for the replay.
        Json after = before;
        DocChange change;
        test.change(after, change);
        // No case names the revision in its DocChange, yet the kept text and the replayed document
        // are both expected to carry the new value.
        after["revision"] = 1;
        JsonText ops;
        ASSERT_TRUE(cache.update(after, change, ops)) << test.what;
        JsonText then;
        snapshot.write(then);
        EXPECT_EQ(then, dump(before)) << test.what;
        EXPECT_EQ(snapshot.size(), then.size()) << test.what;
        // An empty name means that no member's kept text differs from the document.
        EXPECT_EQ(cache.first_stale_member(after), "") << test.what;
        JsonText kept;
        cache.write_document(kept);
        EXPECT_EQ(kept, dump(after)) << test.what;
        EXPECT_EQ(cache.text_size(), kept.size()) << test.what;
        JsonText state;
        cache.write_state(state, Json::object(), public_settings(after));
        JsonText fresh_state;
        const Json context = Json::object();
        write_workspace_state(after, fresh_state, &context);
        EXPECT_EQ(state, fresh_state) << test.what;
        // The secrets in the sample all begin with "geheim", so one search covers them. It also
        // holds on its own if both ways of writing the state were to leak the same secret and so
        // still match.
        EXPECT_EQ(state.find("geheim"), JsonText::npos) << test.what;

        JsonText record;
        // The operations go through text and back, as a record that is written, parsed and then
        // applied to the document before the change.
        write_journal_record(record, 0, true, ops);
        Json replayed = before;
        DocChange replay_change;
        ASSERT_TRUE(apply_journal_record(replayed, Json::parse(record), replay_change)) << test.what;
        EXPECT_EQ(replayed, after) << test.what;
        // The change a replay reports brings a cache of the document before it up to date.
        RecordCache other;
        other.build(before);
        JsonText ignored;
        ASSERT_TRUE(other.update(replayed, replay_change, ignored)) << test.what;
        EXPECT_EQ(other.first_stale_member(replayed), "") << test.what;
    }
}

// A record changed without being named is what the store's check mode exists for.
TEST(RecordCache, AnUnnamedChangeIsFoundStale) {
    Json doc = sample();
    RecordCache cache;
    cache.build(doc);
    doc["servers"][0]["name"] = "heimlich";
    JsonText ops;
    // The update succeeds even with an empty DocChange. The difference shows only when the kept
    // texts are compared with the document, and the answer is the top-level member, not the record
    // in it.
    ASSERT_TRUE(cache.update(doc, DocChange{}, ops));
    EXPECT_EQ(cache.first_stale_member(doc), "servers");
}

}  // namespace
}  // namespace trelvik::backend
