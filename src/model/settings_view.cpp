/*
 * Works out what the settings page shows, without keeping state: each function turns widths, JSON
 * records or flags into a value the page can draw. The lock, backup and update parts read members
 * by key and fall back to empty texts or false. For the lock note, lock_watch_note picks the case
 * and lock_watch_text words it.
 */
#include "model/settings_view.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"

namespace trelvik {

bool settings_switcher_is_combo(float page_width) { return page_width < 450; }

bool settings_columns_side_by_side(float body_width) { return body_width >= 740; }

float settings_content_width(float available_width) { return std::min(available_width, kSettingsMaxWidth); }

std::vector<ShortcutRow> shortcut_rows() {
    const std::string modifier = "Strg";
    return {{"Befehlsübersicht", modifier + " + Umschalt + P"},
            {"Serversuche", modifier + " + K"},
            {"Suche in SSH und VNC", modifier + " + Umschalt + K"}};
}

int shortcut_columns(float section_width) { return section_width >= 338 ? 2 : 1; }

std::optional<std::string> idle_minutes_sentence(const trelvik::Json& settings) {
    const trelvik::Json& minutes = json_member_or_null(settings, "idleMinutes");
    std::string number;
    // Unsigned and signed integers are read apart so that large values keep their range. 15 and 0
    // give a sentence, while -1 and 15.0 give none.
    if (minutes.is_number_unsigned()) number = std::to_string(minutes.get<std::uint64_t>());
    else if (minutes.is_number_integer() && minutes.get<std::int64_t>() >= 0)
        number = std::to_string(minutes.get<std::int64_t>());
    else return std::nullopt;
    return "Die App sperrt nach " + number + " Minuten ohne Eingabe.";
}

LockWatchNote lock_watch_note(const trelvik::Json& status) {
    const trelvik::Json& watch = json_member_or_null(status, "systemLock");
    // Support is tested first, so a status without "systemLock" reads as Unsupported and not as
    // Incomplete.
    if (!json_flag(watch, "supported")) return LockWatchNote::Unsupported;
    if (json_flag(watch, "sessionConnected") && json_flag(watch, "systemConnected")) return LockWatchNote::None;
    return LockWatchNote::Incomplete;
}

std::string lock_watch_text(LockWatchNote note) {
    switch (note) {
        case LockWatchNote::None: return {};
        case LockWatchNote::Incomplete:
            return "Betriebssystem-Sperrüberwachung ist nicht vollständig verbunden. Die automatische "
                   "Inaktivitätssperre bleibt aktiv.";
        case LockWatchNote::Unsupported:
            return "Auf diesem System ist die Desktop-Sperrüberwachung noch nicht verfügbar. Die App sperrt nach "
                   "Inaktivität.";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

LastBackup last_backup(const trelvik::Json& settings) {
    LastBackup last;
    last.path = json_string(settings, "lastBackupPath");
    last.present = !last.path.empty();
    last.at = json_string(settings, "lastBackupAt");
    return last;
}

AutoBackupPlan auto_backup_plan(const trelvik::Json& settings, const trelvik::Json& status) {
    AutoBackupPlan plan;
    plan.directory = json_string(settings, "backupDirectory");
    plan.on = !plan.directory.empty();
    plan.next_run = json_string(settings, "nextBackupAt");
    // The fallback applies while the plan is off too, so look at `on` before showing next_run.
    if (plan.next_run.empty()) plan.next_run = "Jetzt fällig";
    plan.error = json_string(status, "backupError");
    return plan;
}

std::string auto_backup_error_text(const std::string& error) {
    return "Automatische Sicherung fehlgeschlagen: " + error;
}

std::string update_channel_text(std::string_view feed_address) {
    std::string_view host = feed_address;
    if (const auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
    // The path goes before the "@" is looked for, or one inside the path would be taken for the
    // end of the user part.
    host = host.substr(0, host.find_first_of("/?#"));
    if (const auto user = host.rfind('@'); user != std::string_view::npos) host.remove_prefix(user + 1);
    // The port is not part of the host's name; a bracketed IPv6 address keeps its colons.
    if (const auto port = host.rfind(':'); port != std::string_view::npos && host.find(']') == std::string_view::npos)
        host = host.substr(0, port);
    else if (host.starts_with('[') && host.find(']') != std::string_view::npos)
        host = host.substr(0, host.find(']') + 1);
    if (host.empty()) return "Für diese Ausgabe ist keine Update-Quelle eingerichtet.";
    return "Stabiler Kanal auf " + std::string(host);
}

UpdateView update_view(const std::optional<trelvik::Json>& result, const std::optional<std::string>& error,
                       bool checking, bool downloading) {
    UpdateView view;
    view.check_enabled = !checking && !downloading;
    // When both flags are set, the check's text wins.
    if (checking) view.progress = "Update wird gesucht …";
    else if (downloading) view.progress = "Paket wird geladen und geprüft …";
    view.error = error;
    // Without a result the view still carries the progress, the error and check_enabled set above.
    if (!result) return view;
    view.has_result = true;
    view.available = json_flag(*result, "available");
    // Filled in whether or not an update is available; the page chooses by `available`.
    view.heading = "Version " + json_string(*result, "version") + " verfügbar";
    view.notes = json_string(*result, "notes");
    view.message = json_string(*result, "message");
    view.file_name = json_string(*result, "fileName");
    // Depends on the running download alone, so `available` must be looked at as well.
    view.download_enabled = !downloading;
    return view;
}

}  // namespace trelvik
