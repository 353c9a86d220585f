// The preview of a server or key package and of a backup, apart from drawing:
// the counts and texts the preview dialog shows, and the form that replaces
// servers already in the store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "model/forms.hpp"

namespace trelvik {

// A count of the preview: a non-negative integer, else 0.
std::uint64_t preview_count(const trelvik::Json& value, std::string_view key);

// "{} Schlüssel ({} privat)", "{} Zugang|Zugänge", "{} Notiz|Notizen",
// "{} Anhang|Anhänge": the parts of the summary row, in order.
std::vector<std::string> preview_summary_parts(const trelvik::Json& value);

// What a preview shows: a server package to import, or a backup or this device's
// previous state to restore.
enum class PreviewKind { ServerPackage, Backup, Previous };

// "Serverpaket prüfen", "Sicherung prüfen" or "Vorherigen Gerätestand prüfen".
std::string_view preview_title(PreviewKind kind);

// The lines of the impact box (heading first) and the texts of a backup's team
// profiles; empty when the box is not shown.
std::vector<std::string> preview_impact_lines(PreviewKind kind, const trelvik::Json& value);

// Three lines per server to be replaced: its name, the note and repository
// counts, the credential counts.
std::string import_summary_text(const trelvik::Json& entry);

// "Vorhandene Server ersetzen": the choice of the credentials to keep (only when
// the replaced servers have local ones) and the confirmation.
Form replace_servers_form(const trelvik::Json& preview, const std::vector<trelvik::Json>& entries);

// The form "Arbeitsbereich wiederherstellen" of a backup preview.
Form restore_backup_form(const trelvik::Json& preview);

}  // namespace trelvik
