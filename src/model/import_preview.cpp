/*
 * Turns preview JSON into German texts and into the forms that act on it. Numbers that are added
 * up, compared or matched with a singular or plural go through preview_count, while json_text
 * copies a member into a text as it stands. Both forms put the preview's "id" into their params,
 * which ties the submitted request to the preview it came from.
 */
#include "model/import_preview.hpp"

#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

// A member written as its JSON text: digits for a number, "null" when missing.
std::string json_text(const trelvik::Json& record, std::string_view key) {
    return json_member_or_null(record, key).dump();
}

// Only 1 takes the singular: 0 gives "0 Zugänge", 1 gives "1 Zugang".
std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::uint64_t preview_count(const trelvik::Json& value, std::string_view key) {
    const trelvik::Json* n = json_member(value, key);
    if (!n) return 0;
    // The unsigned case comes first because a value above the signed 64-bit range would not
    // survive the signed read below. That second branch accepts only 0 and up, so -3 ends as 0,
    // and so do 2.5 and the text "3", which are no integers.
    if (n->is_number_unsigned()) return n->get<std::uint64_t>();
    if (n->is_number_integer() && n->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(n->get<std::int64_t>());
    return 0;
}

std::vector<std::string> preview_summary_parts(const trelvik::Json& value) {
    return {
        std::to_string(preview_count(value, "keys")) + " Schlüssel (" +
            std::to_string(preview_count(value, "privateKeys")) + " privat)",
        counted(preview_count(value, "credentials"), "Zugang", "Zugänge"),
        counted(preview_count(value, "notes"), "Notiz", "Notizen"),
        counted(preview_count(value, "attachments"), "Anhang", "Anhänge"),
    };
}

std::string_view preview_title(PreviewKind kind) {
    switch (kind) {
        case PreviewKind::Backup: return "Sicherung prüfen";
        case PreviewKind::Previous: return "Vorherigen Gerätestand prüfen";
        // Leaves the switch for the return below it, so the function has a result even for a value
        // outside the enum.
        case PreviewKind::ServerPackage: break;
    }
    return "Serverpaket prüfen";
}

// A server package yields lines only when it meets servers already in the store: a count, then one
// name per entry. The two restore kinds yield exactly three lines: the heading, the effect on this
// device, and what would be removed.
std::vector<std::string> preview_impact_lines(PreviewKind kind, const trelvik::Json& value) {
    std::vector<std::string> lines;
    if (kind == PreviewKind::ServerPackage) {
        const std::span<const trelvik::Json> impact = json_array(value, "replaceImpact");
        if (impact.empty()) return lines;
        lines.push_back(std::to_string(impact.size()) + " Server bereits im Bestand");
        for (const trelvik::Json& entry : impact) lines.push_back(json_string(entry, "name"));
        return lines;
    }
    const trelvik::Json& restore = json_member_or_null(value, "restoreImpact");
    lines.push_back("Auswirkungen auf dieses Gerät");
    if (kind == PreviewKind::Previous) {
        lines.push_back("Die gesicherten Einstellungen und Teamprofile (" +
                        std::to_string(json_array(restore, "profiles").size()) + ") werden wiederhergestellt.");
    } else {
        lines.push_back(
            "Die Sicherung ersetzt den lokalen Bestand, entfernt die Teamprofile auf diesem Gerät und schaltet die "
            "automatische Sicherung aus.");
    }
    // Removal counts need a target to compare with; without one, the line explains how to get the
    // comparison instead.
    if (json_flag(restore, "targetKnown")) {
        lines.push_back(json_text(restore, "removedServers") + " Server und " +
                        counted(preview_count(restore, "removedCredentials"), "Zugang", "Zugänge") + " entfallen.");
    } else {
        lines.push_back(
            "Der Zielbestand ist gesperrt. Zum Vergleichen den Tresor entsperren und die Vorschau erneut öffnen.");
    }
    return lines;
}

// The number before an arrow is the local one, the number after it the package's: "localNotes" 2
// and "packageNotes" 5 give "Notizen 2 → 5".
std::string import_summary_text(const trelvik::Json& entry) {
    return json_string(entry, "name") + "\nNotizen " + json_text(entry, "localNotes") + " → " +
           json_text(entry, "packageNotes") + " · Git-Repositories " + json_text(entry, "localRepositories") + " → " +
           json_text(entry, "packageRepositories") + "\nLokale Zugänge: " + json_text(entry, "localCredentials") +
           " · Im Paket: " + json_text(entry, "packageCredentials") +
           " · Davon zusätzlich: " + json_text(entry, "additionalCredentials") +
           " · Beim Behalten entfallende Git-Zuordnungen: " + json_text(entry, "detachedCredentials");
}

Form replace_servers_form(const trelvik::Json& preview, const std::vector<trelvik::Json>& entries) {
    std::uint64_t total = 0;
    std::string message =
        "Die Serverdaten werden durch die Paketversion ersetzt. Angaben je Server zeigen den bisherigen Stand und den "
        "Paketinhalt.\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        total += preview_count(entries[i], "localCredentials");
        // The blank line goes between servers only; the introduction already ends with one.
        if (i > 0) message += "\n\n";
        message += import_summary_text(entries[i]);
    }
    Form form = Form::create("Vorhandene Server ersetzen", "apply-import");
    // Without local credentials there is nothing to keep or remove, so the form gets no
    // "credentialMode" field. Otherwise the choice starts at "keep", and the total appears in the
    // other option: two entries with 2 and 3 local credentials give "Alle 5 lokalen Zugänge".
    if (total > 0) {
        form.field("credentialMode", "Zugänge der betroffenen Server", "keep", FieldKind::Select,
                   {{"keep", "Lokale Zugänge behalten und neue aus dem Paket ergänzen"},
                    {"replace",
                     "Alle " + std::to_string(total) + " lokalen Zugänge entfernen und nur Paket-Zugänge übernehmen"}});
    }
    form.message = std::move(message);
    form.with_confirmation("Die aufgeführten Server mit der gewählten Zugangsoption ersetzen.");
    // "mode" is fixed because this form only replaces servers; what happens to their credentials
    // is the separate field above.
    form.with_params({{"id", json_member_or_null(preview, "id")}, {"mode", "replace"}});
    return form;
}

// The passphrase starts empty, and its Password kind means that Form::drop wipes its buffer when
// the form is released.
Form restore_backup_form(const trelvik::Json& preview) {
    return Form::create("Arbeitsbereich wiederherstellen", "restore-backup")
        .field("password", "Neue Master-Passphrase", "", FieldKind::Password)
        .with_confirmation("Den lokalen Gerätebestand durch den geprüften Stand ersetzen.")
        .with_params({{"id", json_member_or_null(preview, "id")}});
}

}  // namespace trelvik
