// Names and retention of the automatic backups, and the plan read from the settings.
#include <gtest/gtest.h>

#include <fstream>

#include "backend/backup/automatic.hpp"
#include "tests/backend/support/backend_client.hpp"

namespace trelvik::backend::backup {
namespace {

using namespace std::chrono;

TEST(AutomaticBackups, FileNamesSortAsTheirTimes) {
    auto t = system_clock::time_point(milliseconds(1'797'494'400'123));  // 2026-12-17 08:00:00.123 UTC
    EXPECT_EQ(automatic_file_name(t), "Trelvik-Sicherung-20261217-080000-123.qvbackup");
    std::vector<system_clock::time_point> times = {t, t + milliseconds(1), t + seconds(59), t + hours(30),
                                                   t + days(400)};
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(automatic_file_name(times[i - 1]), automatic_file_name(times[i]));
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {"Trelvik-Sicherung-20261217-080000-123.qvbackup", true},
        {"Trelvik-Sicherung-20261217-080000-123.qvbackup.tmp", false},
        {".Trelvik-Sicherung-20261217-080000-123.qvbackup.0a1b.tmp", false},
        {"Trelvik-Sicherung-20261217-080000.qvbackup", false},
        {"Trelvik-Sicherung-2026121x-080000-123.qvbackup", false},
        {"Trelvik-Sicherung-20261217_080000-123.qvbackup", false},
        {"meine-Sicherung.qvbackup", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_automatic_file_name(c.name), c.ours) << c.name;
}

TEST(AutomaticBackups, OnlyTheOldestOfOurOwnFilesAreOutdated) {
    testing::TempDir dir;
    auto t = system_clock::time_point(milliseconds(1'797'494'400'000));
    std::vector<std::string> ours;
    for (int i = 0; i < 5; ++i) ours.push_back(automatic_file_name(t + hours(i)));
    for (const auto& name : {ours[3], ours[0], ours[4], ours[2], ours[1]}) std::ofstream(dir.path() / name) << "x";
    std::ofstream(dir.path() / "Notizen.txt") << "x";
    std::ofstream(dir.path() / "von-Hand.qvbackup") << "x";
    std::filesystem::create_directory(dir.path() / automatic_file_name(t - hours(1)));  // a folder is no backup

    auto outdated = outdated_backups(dir.path(), 2);
    ASSERT_EQ(outdated.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(outdated[i].filename(), ours[i]);
    EXPECT_TRUE(outdated_backups(dir.path(), 5).empty());
    EXPECT_TRUE(outdated_backups(dir.path() / "fehlt", 1).empty());
}

TEST(AutomaticBackups, ThePlanNeedsAFolderAndAPassphrase) {
    EXPECT_FALSE(plan_of(Json::object()));
    EXPECT_FALSE(plan_of(Json{{"backupDirectory", "/srv/b"}}));
    EXPECT_FALSE(plan_of(Json{{"backupDirectory", ""}, {"backupPassphrase", "p"}}));
    auto plan = plan_of(
        Json{{"backupDirectory", "/srv/b"}, {"backupPassphrase", "p"}, {"backupHours", 0}, {"backupRetention", "3"}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->directory, "/srv/b");
    EXPECT_EQ(plan->hours, 1);       // at least one hour
    EXPECT_EQ(plan->retention, 10);  // not a number: the default
}

}  // namespace
}  // namespace trelvik::backend::backup
