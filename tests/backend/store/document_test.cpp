/*
 * Checks how a document is filled, shown and keyed. Each state test plants recognisable secrets in
 * a new document, builds the state and searches or compares the result. The state is made in two
 * ways, as a Json value and directly as text, and both must agree to the byte. Normalising works
 * in place and reports through its result whether the value can be a document at all.
 */
#include "backend/store/document.hpp"

#include <gtest/gtest.h>

namespace trelvik::backend {
namespace {

TEST(Document, StateLeavesEverySecretOut) {
    Json doc = new_document();
    doc["credentials"].push_back(Json{{"id", "c1"}, {"name", "root"}, {"secret", "geheim-1"}});
    doc["privateKeys"]["k1"] = Json{{"record", "geheim-2"}};
    doc["attachmentData"]["a1"] = "geheim-3";
    doc["settings"]["backupPassphrase"] = "geheim-4";
    doc["revision"] = 4;
    Json state = workspace_state(doc);
    EXPECT_EQ(dump(state).find("geheim"), JsonText::npos) << dump(state);
    // Of a private key the state shows the map key alone, never the record stored under it.
    EXPECT_EQ(state["privateKeyIds"], Json::array({"k1"}));
    EXPECT_EQ(state["credentials"][0]["name"], "root");
    EXPECT_EQ(state["context"]["revision"], 4);
    EXPECT_EQ(state["context"]["id"], "local");
}

TEST(Document, NormaliseFillsWhatAnOlderDocumentLacks) {
    Json doc = Json::parse(R"({"servers":[{"id":"s"}],"settings":{"idleMinutes":5},"keys":{}})");
    ASSERT_TRUE(normalise_document(doc));
    EXPECT_EQ(doc["servers"].size(), 1u);
    EXPECT_EQ(doc["settings"]["idleMinutes"], 5);
    EXPECT_EQ(doc["settings"]["backupHours"], 24);
    // The input holds an object here: a member of the wrong type is replaced by an empty one of
    // the right type, not kept.
    EXPECT_TRUE(doc["keys"].is_array());
    EXPECT_EQ(document_revision(doc), 0);
    Json not_a_doc = Json::array();
    EXPECT_FALSE(normalise_document(not_a_doc));
}

TEST(Document, RecordKeysTellIdTypesApart) {
    // The string "1" and the number 1 are different ids and must not share a revision entry.
    EXPECT_NE(record_key("server", Json("1")), record_key("server", Json(1)));
    EXPECT_NE(record_key("server", Json("x")), record_key("note", Json("x")));
}

}  // namespace
}  // namespace trelvik::backend

namespace trelvik::backend {
namespace {

TEST(Document, StateTextIsTheStateItself) {
    Json doc = new_document();
    doc["servers"].push_back(Json{{"id", "s"}, {"name", "ä \"quoted\""}});
    doc["credentials"].push_back(Json{{"id", "c1"}, {"name", "root"}, {"secret", "geheim"}, {"url", "https://x"}});
    // With its only member left out this record has nothing to show, and the text must still come
    // out as dump would write it.
    doc["credentials"].push_back(Json{{"secret", "nur geheim"}});
    doc["privateKeys"]["k1"] = Json{{"record", "x"}};
    doc["settings"]["backupPassphrase"] = "geheim";
    JsonText text = workspace_state_text(doc);
    EXPECT_EQ(Json::parse(text), workspace_state(doc));
    EXPECT_EQ(text, dump(workspace_state(doc)));  // same bytes: sorted members, compact
}

}  // namespace
}  // namespace trelvik::backend
