// What the settings page shows, worked out from widths, the store's settings
// record and the backend's status, so that the page only draws: the layout rules
// of the frame, the keyboard table, and the lines of the backup, lock and update
// sections. Records are read by key; a missing or mistyped member reads as empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

// --- frame -----------------------------------------------------------------------
inline constexpr float kSettingsMaxWidth = 1040;

// Below 450 points the four sections are chosen in a combo box, else by tabs.
bool settings_switcher_is_combo(float page_width);
// From 740 points the two columns of a section stand side by side.
bool settings_columns_side_by_side(float body_width);
// The content never grows wider than kSettingsMaxWidth.
float settings_content_width(float available_width);

// --- keyboard table ------------------------------------------------------------------
struct ShortcutRow {
    std::string function;
    std::string keys;
};
// The three shortcuts the application answers, with Ctrl written "Strg".
std::vector<ShortcutRow> shortcut_rows();
// Two columns (function beside keys) from 338 points, else one.
int shortcut_columns(float section_width);

// --- lock ------------------------------------------------------------------------
// "Die App sperrt nach {} Minuten ohne Eingabe." for a non-negative whole number
// of minutes; nothing for a negative, fractional or missing value.
std::optional<std::string> idle_minutes_sentence(const trelvik::Json& settings);

enum class LockWatchNote { None, Incomplete, Unsupported };
// How far the operating system's lock monitoring ("systemLock" of the status) works.
LockWatchNote lock_watch_note(const trelvik::Json& status);
// The line shown for a note; empty for None.
std::string lock_watch_text(LockWatchNote note);

// --- backups -----------------------------------------------------------------------
struct LastBackup {
    bool present = false;  // a non-empty "lastBackupPath"
    std::string at;        // "lastBackupAt", shown as given
    std::string path;
};
LastBackup last_backup(const trelvik::Json& settings);

struct AutoBackupPlan {
    bool on = false;  // a non-empty "backupDirectory"
    std::string directory;
    std::string next_run;  // "nextBackupAt", or "Jetzt fällig" without one
    std::string error;     // the status's "backupError"; empty: no failure
};
AutoBackupPlan auto_backup_plan(const trelvik::Json& settings, const trelvik::Json& status);
// "Automatische Sicherung fehlgeschlagen: {}".
std::string auto_backup_error_text(const std::string& error);

// --- updates -----------------------------------------------------------------------
struct UpdateView {
    bool check_enabled = true;            // neither check nor download under way
    std::optional<std::string> progress;  // with a spinner while one is under way
    std::optional<std::string> error;
    bool has_result = false;
    bool available = false;  // only the JSON value true counts
    std::string heading;     // "Version {} verfügbar"
    std::string notes;       // shown when not empty
    std::string message;     // shown when no update is available
    std::string file_name;   // the download's suggested name
    bool download_enabled = false;
};
UpdateView update_view(const std::optional<trelvik::Json>& result, const std::optional<std::string>& error,
                       bool checking, bool downloading);
// The line under "Updates": "Stabiler Kanal auf {}" with the host of the feed
// address, or, with no feed (an empty address), that this edition has no update source.
std::string update_channel_text(std::string_view feed_address);

}  // namespace trelvik
