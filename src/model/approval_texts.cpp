/*
 * Fills the German texts of an approval dialog in one pass. The request's kind is tested once, and
 * that flag picks title, guidance, caption and button text, so these four can't disagree about
 * what is being approved. The other texts come from the request itself, the remaining time also
 * from now_unix.
 */
#include "model/approval_texts.hpp"

#include "model/json_helpers.hpp"
#include "model/remaining_validity.hpp"

namespace trelvik {

bool approval_changes_inventory(const trelvik::Json& approval) {
    // A missing kind reads as null, which equals no string, so such a request is worded as a
    // command.
    return json_member_or_null(approval, "kind") == "catalog";
}

ApprovalTexts approval_texts(const trelvik::Json& approval, std::int64_t now_unix) {
    ApprovalTexts texts;
    const bool inventory = approval_changes_inventory(approval);
    texts.title = inventory ? "KI möchte den Bestand aktualisieren" : "KI möchte einen Befehl ausführen";
    texts.client = json_string(approval, "label");
    texts.remaining = "Noch " + remaining_validity_text(approval, now_unix);
    texts.guidance = inventory ? "Prüfe alle Ergänzungen und Änderungen (vorher / nachher). Es werden nur die "
                                 "angezeigten Katalogdaten lokal gespeichert. Die Bestätigung gilt genau einmal."
                               : "Prüfe den vollständigen Befehl und mögliche Auswirkungen. Die Freigabe gilt genau "
                                 "einmal.";
    texts.caption = inventory ? "Vorgesehene Änderungen" : "Angeforderter Befehl";
    texts.content = json_string(approval, "command");
    texts.allow = inventory ? "Diese Änderungen einmal übernehmen" : "Diesen Befehl einmal erlauben";
    return texts;
}

}  // namespace trelvik
