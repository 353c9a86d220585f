/*
 * Pins the German texts and the display decisions that the settings view functions derive from
 * plain values: a feed address, widths, and JSON status objects. Tables run many inputs through
 * one function and stream the input into the failure message, so a failing row can be told from
 * its neighbours. Many JSON cases use missing keys or wrong types, which must fall back to a
 * defined result. Apart from two lock notes that are searched for a fragment, expected texts are
 * compared in full, so a new wording has to be entered here as well.
 */
#include "model/settings_view.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// The text carries the host alone: port 8443, the path and the query drop out. An IPv6 host keeps
// its brackets, so its inner colons must not be taken for the start of a port. A scheme with
// nothing behind it counts as no source, just like an empty feed.
TEST(UpdateChannel, NamesTheFeedsHostOrThatThereIsNoSource) {
    const struct {
        const char* feed;
        const char* text;
    } cases[] = {
        {"", "Für diese Ausgabe ist keine Update-Quelle eingerichtet."},
        {"https://updates.example.org/trelvik/feed.json", "Stabiler Kanal auf updates.example.org"},
        {"https://updates.example.org:8443/feed.json?channel=stable", "Stabiler Kanal auf updates.example.org"},
        {"https://[2001:db8::1]:8443/feed.json", "Stabiler Kanal auf [2001:db8::1]"},
        {"https://", "Für diese Ausgabe ist keine Update-Quelle eingerichtet."},
    };
    for (const auto& c : cases) EXPECT_EQ(update_channel_text(c.feed), c.text) << c.feed;
}

// Pairs sit directly on both sides of a limit, so a slip from >= to > shows up: 449 is still a
// combo and 450 is not, while 740 is the first width with columns side by side. The content width
// follows the given width at 600 and is held at 1040 for 2400.
TEST(SettingsLayout, WidthThresholds) {
    EXPECT_TRUE(settings_switcher_is_combo(449));
    EXPECT_FALSE(settings_switcher_is_combo(450));
    EXPECT_FALSE(settings_columns_side_by_side(739));
    EXPECT_TRUE(settings_columns_side_by_side(740));
    EXPECT_EQ(shortcut_columns(337), 1);
    EXPECT_EQ(shortcut_columns(338), 2);
    EXPECT_EQ(settings_content_width(600), 600);
    EXPECT_EQ(settings_content_width(2400), 1040);
}

TEST(SettingsLayout, ShortcutsNameTheCtrlKey) {
    const std::vector<ShortcutRow> rows = shortcut_rows();
    // This has to be an ASSERT, because the lines below index up to rows[2] and would read past
    // the end of a shorter vector.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].function, "Befehlsübersicht");
    EXPECT_EQ(rows[0].keys, "Strg + Umschalt + P");
    EXPECT_EQ(rows[1].keys, "Strg + K");
    EXPECT_EQ(rows[2].function, "Suche in SSH und VNC");
    EXPECT_EQ(rows[2].keys, "Strg + Umschalt + K");
}

// Zero is a valid number of minutes, and signed and unsigned integers both count. A negative
// number, a fraction, a number written as text and null give no sentence at all, not one with a
// corrected value.
TEST(SettingsLock, IdleSentenceOnlyForWholeNonNegativeMinutes) {
    const struct {
        json minutes;
        std::optional<std::string> expected;
    } cases[] = {
        {15, "Die App sperrt nach 15 Minuten ohne Eingabe."},
        {0, "Die App sperrt nach 0 Minuten ohne Eingabe."},
        {json(std::uint64_t{60}), "Die App sperrt nach 60 Minuten ohne Eingabe."},
        {-1, std::nullopt},
        {7.5, std::nullopt},
        {"15", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idle_minutes_sentence({{"idleMinutes", c.minutes}}), c.expected) << c.minutes.dump();
    // A status without the key and a status that is not an object end the same way as a bad value:
    // no sentence, no exception.
    EXPECT_EQ(idle_minutes_sentence(json::object()), std::nullopt);
    EXPECT_EQ(idle_minutes_sentence(nullptr), std::nullopt);
}

TEST(SettingsLock, SystemLockWatch) {
    const struct {
        json status;
        LockWatchNote expected;
    } cases[] = {
        {json::object(), LockWatchNote::Unsupported},
        {{{"systemLock", {{"supported", false}, {"sessionConnected", true}, {"systemConnected", true}}}},
         LockWatchNote::Unsupported},
        {{{"systemLock", {{"supported", "true"}}}}, LockWatchNote::Unsupported},
        {{{"systemLock", {{"supported", true}, {"sessionConnected", true}, {"systemConnected", true}}}},
         LockWatchNote::None},
        {{{"systemLock", {{"supported", true}, {"sessionConnected", true}, {"systemConnected", false}}}},
         LockWatchNote::Incomplete},
        {{{"systemLock", {{"supported", true}, {"systemConnected", true}}}}, LockWatchNote::Incomplete},
    };
    // Support is decided first and needs the boolean true: the text "true" is Unsupported, and
    // false stays Unsupported even with both connections up. After that both connections must be
    // true for None, and a missing one counts as not connected, hence Incomplete.
    for (const auto& c : cases) EXPECT_EQ(lock_watch_note(c.status), c.expected) << c.status.dump();
    EXPECT_EQ(lock_watch_text(LockWatchNote::None), "");
    EXPECT_NE(lock_watch_text(LockWatchNote::Unsupported).find("noch nicht verfügbar"), std::string::npos);
    EXPECT_NE(lock_watch_text(LockWatchNote::Incomplete).find("nicht vollständig verbunden"), std::string::npos);
}

TEST(SettingsBackups, LastBackup) {
    // The path alone decides whether there is a backup. A time with an empty path is not present,
    // whereas a path without a time is present with an empty time.
    EXPECT_FALSE(last_backup(json::object()).present);
    EXPECT_FALSE(last_backup({{"lastBackupPath", ""}, {"lastBackupAt", "01.02.2026 10:00"}}).present);
    const LastBackup without_time = last_backup({{"lastBackupPath", "/b/x.qvbackup"}});
    EXPECT_TRUE(without_time.present);
    EXPECT_EQ(without_time.path, "/b/x.qvbackup");
    EXPECT_EQ(without_time.at, "");
}

TEST(SettingsBackups, AutomaticPlan) {
    // An empty directory switches the plan off, whatever the next time says, here "x".
    const AutoBackupPlan off = auto_backup_plan({{"backupDirectory", ""}, {"nextBackupAt", "x"}}, json::object());
    EXPECT_FALSE(off.on);
    EXPECT_EQ(off.error, "");

    // With a directory set, an empty next time means due now, and so does one of the wrong type,
    // such as the number 5 below.
    const AutoBackupPlan due = auto_backup_plan({{"backupDirectory", "/b"}, {"nextBackupAt", ""}}, json::object());
    EXPECT_TRUE(due.on);
    EXPECT_EQ(due.next_run, "Jetzt fällig");
    EXPECT_EQ(auto_backup_plan({{"backupDirectory", "/b"}, {"nextBackupAt", 5}}, json::object()).next_run,
              "Jetzt fällig");

    // The error comes from the second object, not from the settings, and the planned time is kept
    // beside it. The fixed German prefix is added only by auto_backup_error_text.
    const AutoBackupPlan planned = auto_backup_plan({{"backupDirectory", "/b"}, {"nextBackupAt", "02.03.2026 04:05"}},
                                                    {{"backupError", "Der Sicherungsordner /b ist nicht erreichbar."}});
    EXPECT_EQ(planned.directory, "/b");
    EXPECT_EQ(planned.next_run, "02.03.2026 04:05");
    EXPECT_EQ(auto_backup_error_text(planned.error),
              "Automatische Sicherung fehlgeschlagen: Der Sicherungsordner /b ist nicht erreichbar.");
}

TEST(SettingsUpdates, ProgressAndButtonsFollowWhatIsInFlight) {
    const struct {
        bool checking, downloading;
        std::optional<std::string> progress;
        bool check_enabled, download_enabled;
    } cases[] = {
        {false, false, std::nullopt, true, true},
        {true, false, "Update wird gesucht …", false, true},
        {true, true, "Update wird gesucht …", false, false},
        {false, true, "Paket wird geladen und geprüft …", false, false},
    };
    // The result offers an update in all rows, so the two flags are the only input that varies.
    const json result = {{"available", true}, {"version", "1.2.0"}, {"fileName", "trelvik-1.2.0.deb"}};
    // A running check blocks another check but not a download, while a running download blocks
    // both buttons. When both run, the progress text names the check.
    for (const auto& c : cases) {
        const UpdateView view = update_view(result, std::nullopt, c.checking, c.downloading);
        // The two flags print as digits, so "10" in a failure means checking without downloading.
        EXPECT_EQ(view.progress, c.progress) << c.checking << c.downloading;
        EXPECT_EQ(view.check_enabled, c.check_enabled) << c.checking << c.downloading;
        EXPECT_EQ(view.download_enabled, c.download_enabled) << c.checking << c.downloading;
    }
}

TEST(SettingsUpdates, OnlyTheValueTrueMeansAvailable) {
    const UpdateView available =
        update_view(json{{"available", true}, {"version", "1.2.0"}, {"notes", "Neu"}}, std::nullopt, false, false);
    EXPECT_TRUE(available.available);
    EXPECT_EQ(available.heading, "Version 1.2.0 verfügbar");
    EXPECT_EQ(available.notes, "Neu");

    // The text "true" is not the boolean, so no update is offered and the message is shown
    // instead.
    const UpdateView text_true =
        update_view(json{{"available", "true"}, {"message", "Trelvik Pro ist aktuell."}}, std::nullopt, false, false);
    EXPECT_FALSE(text_true.available);
    EXPECT_EQ(text_true.message, "Trelvik Pro ist aktuell.");

    // A failed check has no result but still hands its error on to the view.
    const UpdateView nothing = update_view(std::nullopt, std::string("Keine Verbindung"), false, false);
    EXPECT_FALSE(nothing.has_result);
    EXPECT_EQ(nothing.error, "Keine Verbindung");
    // A missing version is put in as an empty text, which leaves the two spaces in the heading.
    EXPECT_EQ(update_view(json{{"available", true}}, std::nullopt, false, false).heading, "Version  verfügbar");
}

}  // namespace
}  // namespace trelvik
