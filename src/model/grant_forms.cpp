/*
 * Builds two grant forms by chaining on a temporary Form; the start values are set here, and the
 * caller receives the form by value, still without an id.
 */
#include "model/grant_forms.hpp"

namespace trelvik {

Form server_grant_form(const std::string& server_id) {
    return Form::create("KI-Zugriff freigeben", "grant")
        .with_params({{"serverId", server_id}})
        .field("label", "KI-Client", "Codex", FieldKind::Select, {{"Codex", "Codex"}, {"Claude Code", "Claude Code"}})
        .field_int("minutes", "Gültigkeit in Minuten", 15, FieldKind::Integer)
        .field("scope", "Umfang", "diagnostics", FieldKind::Select,
               {{"diagnostics", "Lesende Diagnose"},
                {"git", "Diagnose und Git lesen"},
                {"write", "Zusätzlich Änderungen mit Einzelbestätigung"}});
}

Form catalog_grant_form() {
    return Form::create("Bestandsverwaltung per MCP freigeben", "grant-catalog")
        .field("label", "KI-Client", "Codex", FieldKind::Text)
        .field_int("minutes", "Gültigkeit in Minuten (1–60)", 15, FieldKind::Integer);
}

}  // namespace trelvik
