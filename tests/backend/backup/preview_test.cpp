// The preview of a store that may replace the local one.
#include <gtest/gtest.h>

#include "backend/backup/preview.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend::backup {
namespace {

Json store_with(Json servers, Json credentials) {
    Json doc = new_document();
    doc["servers"] = std::move(servers);
    doc["credentials"] = std::move(credentials);
    return doc;
}

TEST(BackupPreview, CountsWhatTheStoreHolds) {
    Json doc = store_with(
        Json::array({Json{{"id", "a"},
                          {"name", "alpha"},
                          {"notes", Json::array({Json{{"attachments", Json::array({1, 2})}}, Json::object()})}},
                     Json{{"id", "b"}, {"notes", "kein Array"}}}),
        Json::array({Json{{"id", "c"}}}));
    doc["keys"] = Json::array({Json::object(), Json::object()});
    doc["privateKeys"] = Json{{"k", Json::object()}};
    Json p = preview_of("restore-1", doc, nullptr);
    EXPECT_EQ(p["id"], "restore-1");
    EXPECT_EQ(p["servers"], Json::parse(R"([{"name":"alpha"},{"name":""}])"));
    EXPECT_EQ(p["keys"], 2);
    EXPECT_EQ(p["privateKeys"], 1);
    EXPECT_EQ(p["credentials"], 1);
    EXPECT_EQ(p["notes"], 2);
    EXPECT_EQ(p["attachments"], 2);
    EXPECT_EQ(p["restoreImpact"]["targetKnown"], false);
    EXPECT_EQ(p["restoreImpact"]["removedServers"], 0);
}

// Records of the local store that the restored one lacks are lost; ids compare as
// JSON values, so the number 1 is not the text "1".
TEST(BackupPreview, TheImpactOnTheLocalStore) {
    Json restored = store_with(Json::array({Json{{"id", "1"}}, Json{{"id", "x"}}}), Json::array({Json{{"id", 5}}}));
    restored["teamProfiles"] =
        Json::array({Json{{"name", "Team A"}, {"pending", "Einladung"}, {"cacheMissing", true}}});
    Json current = store_with(Json::array({Json{{"id", 1}}, Json{{"id", "x"}}, Json::object()}),
                              Json::array({Json{{"id", 5}}, Json{{"id", 6}}}));
    current["teamProfiles"] =
        Json::array({Json{{"name", "Team A"}}, Json{{"name", "Team B"}, {"pending", "Abgleich"}}});
    Json impact = preview_of(1, restored, &current)["restoreImpact"];
    EXPECT_EQ(impact["targetKnown"], true);
    EXPECT_EQ(impact["removedServers"], 2);
    EXPECT_EQ(impact["removedCredentials"], 1);
    EXPECT_EQ(impact["profiles"], Json::parse(R"([{"cacheMissing":true,"name":"Team A","pending":"Einladung"}])"));
    EXPECT_EQ(impact["removedProfiles"], Json::array({"Team B"}));
    EXPECT_EQ(impact["replacedDrafts"], Json::array({"Team B"}));
}

TEST(BackupPreview, ABackupTurnsTheAutomaticBackupsOffThePreviousVersionKeepsThem) {
    Json doc = new_document();
    doc["settings"]["backupDirectory"] = "/srv/sicherungen";
    doc["settings"]["backupPassphrase"] = "geheim";
    doc["settings"]["nextBackupAt"] = "18.12.2026 08:00";
    Json from_backup = restored_document(doc, Source::Backup);
    EXPECT_EQ(from_backup["settings"]["backupDirectory"], "");
    EXPECT_EQ(from_backup["settings"]["nextBackupAt"], "");
    EXPECT_FALSE(from_backup["settings"].contains("backupPassphrase"));
    EXPECT_EQ(restored_document(doc, Source::Previous), doc);
}

}  // namespace
}  // namespace trelvik::backend::backup
