#pragma once
// The scopes an AI grant can hold, as the protocol names them, and the words a
// user reads for them: the grants page lists them, and the access log records them.
#include <optional>
#include <string_view>

namespace trelvik::wire {

inline std::optional<std::string_view> grant_scope_label(std::string_view scope) {
    if (scope == "git") return "Git lesen";
    if (scope == "write") return "Änderungen mit Bestätigung";
    if (scope == "catalog") return "Bestandsverwaltung";
    if (scope == "diagnostics") return "Diagnose";
    return std::nullopt;
}

}  // namespace trelvik::wire
