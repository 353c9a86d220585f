// Automatic backups through the real program, with the plan's hour shortened to one
// second: they run while the store is unlocked, keep only the newest files of the
// retention, and a failing folder shows in the status until a retry succeeds.
#include <gtest/gtest.h>

#include <set>

#include "tests/backend/support/backend_client.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> automatic_files(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.starts_with("Trelvik-Sicherung-")) names.push_back(name);  // not a file still being written
    }
    std::sort(names.begin(), names.end());
    return names;
}

// How long a backup the plan's timer (the backend's own) starts may take to show.
constexpr auto kPlanPatience = 20s;

BackendOptions short_hours(const std::filesystem::path& data) { return {data, {{"TRELVIK_BACKUP_HOUR_MS", "1000"}}}; }

json plan(const std::filesystem::path& dir, int retention) {
    return {{"backupContext", ""},
            {"settings",
             {{"backupDirectory", dir.string()},
              {"backupPassphrase", "Plan-Passphrase"},
              {"backupHours", 1},
              {"backupRetention", retention}}}};
}

TEST(AutomaticBackup, RunsOnScheduleAndKeepsTheRetention) {
    TempDir data, dir;
    BackendProcess b(short_hours(data.path()));
    create_store(b, kPass);
    b.result("save-server", stamped(b, {{"server", {{"name", "gesichert"}, {"port", 22}, {"protocol", "SSH"}}}}));
    b.result("save-settings", plan(dir.path(), 2));

    // The first runs at once, then one an hour: wait for the fourth.
    std::set<std::string> seen;
    ASSERT_TRUE(test::wait_until(test::deadline_in(kPlanPatience), [&] {
        std::string last = b.result("snapshot")["settings"].value("lastBackupPath", "");
        if (!last.empty()) seen.insert(last);
        return seen.size() >= 4;
    })) << seen.size();
    // The oldest goes right after each new one is written.
    ASSERT_TRUE(
        test::wait_until(test::deadline_in(kPlanPatience), [&] { return automatic_files(dir.path()).size() == 2; }));
    auto files = automatic_files(dir.path());
    for (const auto& f : files) EXPECT_TRUE(f.starts_with("Trelvik-Sicherung-") && f.ends_with(".qvbackup")) << f;
    json settings = b.result("snapshot")["settings"];
    EXPECT_NE(settings["nextBackupAt"], "");
    EXPECT_EQ(b.result("status")["backupError"], "");

    // The newest one is a full backup under the plan's passphrase.
    json preview =
        b.result("preview-backup", {{"path", (dir.path() / files.back()).string()}, {"password", "Plan-Passphrase"}});
    EXPECT_EQ(preview["servers"][0]["name"], "gesichert");
}

// The plan's hour is a minute here, so a failed backup is not simply tried again by
// the timer within the test: a retry or a mended plan brings the next one.
TEST(AutomaticBackup, AFailingFolderIsReportedAndRetried) {
    TempDir data, parent;
    const auto dir = parent.path() / "noch-nicht-da";
    BackendProcess b({data.path(), {{"TRELVIK_BACKUP_HOUR_MS", "60000"}}});
    create_store(b, kPass);
    b.result("save-settings", plan(dir, 3));
    auto error_shown = [&] { return b.result("status")["backupError"].get<std::string>(); };
    ASSERT_TRUE(test::wait_until(test::deadline_in(kPlanPatience), [&] { return !error_shown().empty(); }));
    EXPECT_NE(error_shown().find("nicht erreichbar"), std::string::npos) << error_shown();
    EXPECT_NE(error_shown().find(dir.string()), std::string::npos) << error_shown();
    EXPECT_EQ(b.result("snapshot")["settings"]["lastBackupPath"], "");

    // Still failing: the retry says why and the status keeps the error.
    EXPECT_NE(b.error("retry-backup").find("nicht erreichbar"), std::string::npos);
    EXPECT_NE(error_shown(), "");

    std::filesystem::create_directory(dir);
    b.result("retry-backup");
    EXPECT_EQ(error_shown(), "");
    EXPECT_EQ(automatic_files(dir).size(), 1u);
    EXPECT_TRUE(b.result("snapshot")["settings"]["lastBackupPath"].get<std::string>().starts_with(dir.string()));

    // A plan pointed at another folder runs at once; when that fails, pointing it at a
    // working folder runs it again without waiting for the retry.
    const auto missing = parent.path() / "fehlt-auch";
    b.result("save-settings", {{"backupContext", ""}, {"settings", {{"backupDirectory", missing.string()}}}});
    ASSERT_TRUE(test::wait_until(test::deadline_in(kPlanPatience), [&] { return !error_shown().empty(); }));
    const auto other = parent.path() / "anderer-ordner";
    std::filesystem::create_directory(other);
    b.result("save-settings", {{"backupContext", ""}, {"settings", {{"backupDirectory", other.string()}}}});
    ASSERT_TRUE(test::wait_until(test::deadline_in(kPlanPatience), [&] { return error_shown().empty(); }));
    EXPECT_EQ(automatic_files(other).size(), 1u);

    // Switched off, nothing is retried and nothing is reported.
    b.result("save-settings", {{"backupContext", ""}, {"settings", {{"backupDirectory", ""}}}});
    EXPECT_NE(b.error("retry-backup").find("ausgeschaltet"), std::string::npos);
    EXPECT_EQ(error_shown(), "");
}

}  // namespace
}  // namespace trelvik::testing
