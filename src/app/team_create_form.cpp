/*
 * Fills the two forms that bring a user into a shared workspace and opens them through
 * app.dialogs. The create form has three shapes: a new workspace or its retry, an inventory copy
 * for a support team, and the retry of such a copy. The profile's "pending" and "pendingInventory"
 * members and the App's prepare_for_inventory flag choose between them, and the shape sets the
 * fields, the confirmation and the message. The join form has a single shape.
 */
#include "app/team_create_form.hpp"

#include "app/app.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

constexpr const char* kShareLocalLabel = "Meine lokalen Server, Schlüssel und Zugänge kopieren";
constexpr const char* kAllSecretsConfirmation =
    "Alle Mitglieder dieses Bereichs dürfen sämtliche darin gespeicherten Geheimnisse und privaten Schlüssel lesen.";

}  // namespace

void open_team_create_form(App& app, const trelvik::Json& profile) {
    const bool retry = json_str_or_empty(profile, "pending") == "create";
    // An unconfirmed creation goes first: with the flag set and "pending" at "create", this is
    // false and the form repeats the earlier attempt instead of starting a new inventory copy.
    const bool inventory = app.team.prepare_for_inventory && !retry;
    // Read above, then cleared whatever the shape, so the flag counts for one opening and the next
    // form is an ordinary one again.
    app.team.prepare_for_inventory = false;
    // A retry has to repeat the same details, so the address and both names can be seen but not
    // edited.
    const FieldKind kind = retry ? FieldKind::ReadOnly : FieldKind::Text;
    Form form =
        Form::create(inventory ? "Support-Inventar freigeben" : "Gemeinsamen Arbeitsbereich erstellen", "team-create");
    form.with_params({{"profileId", json_member_or_null(profile, "id")}});
    form.field("address", "Adresse des Teamdienstes", json_str_or_empty(profile, "address"), kind);
    // A new workspace starts with an empty name even if the profile holds one; only a retry takes
    // it over.
    form.field("name", "Name des Arbeitsbereichs", retry ? json_str_or_empty(profile, "name") : "", kind);
    form.field("memberName", "Dein Name", json_str_or_empty(profile, "memberName"), kind);
    // Starts empty on a retry too, so the key has to be entered again for each attempt.
    form.field("bootstrap", "Initialisierungsschlüssel des Teamdienstes", "", FieldKind::Password);
    if (inventory) {
        // Only this branch gives the form a selection. It starts out default-built, and the user
        // picks servers, fields and notes in it.
        form.inventory = InventorySelection{};
        form.with_confirmation(
            "Die geprüften Daten als eigenständigen verschlüsselten Arbeitsbereich beim angegebenen Teamdienst "
            "freigeben.");
        form.message =
            "Wähle die lokalen Server, Felder und Notizen für das Supportteam aus. Es entsteht eine einmalige "
            "Kopie. Zugangstresor, Schlüssel, Anhänge, Git-Zuordnungen und Protokolle sind ausgeschlossen.";
    } else if (retry && json_flag(profile, "pendingInventory")) {
        // The copy was already chosen and encrypted in the first attempt, so this shape has
        // neither a selection nor the "shareLocal" box.
        form.with_confirmation(
            "Die bereits geprüfte und verschlüsselte Inventarkopie beim angezeigten Teamdienst erneut einreichen.");
        form.message =
            "Der erste Versuch blieb unbestätigt. Prüfe die Dienstadresse und gib den Initialisierungsschlüssel "
            "erneut ein.";
    } else {
        // Starts unticked: local servers and keys are copied only if the user asks for it.
        form.field("shareLocal", kShareLocalLabel, "false", FieldKind::Checkbox);
        form.with_confirmation(kAllSecretsConfirmation);
        // Both a first creation and the retry of an ordinary one come here, so the message has to
        // tell them apart while fields and confirmation stay the same.
        form.message = retry ? "Einrichtung ist noch unbestätigt. Dieselben Angaben und den Initialisierungsschlüssel "
                               "erneut verwenden."
                             : "Die Dienstadresse und den Initialisierungsschlüssel erhältst du von eurer "
                               "Administration. Außerhalb dieses Geräts ist HTTPS erforderlich. Ohne Kopie startet "
                               "der Bereich leer.";
    }
    app.dialogs.open_form(std::move(form));
}

void open_team_join_form(App& app, const trelvik::Json& profile) {
    Form form = Form::create("Gemeinsamem Arbeitsbereich beitreten", "team-join");
    form.with_params({{"profileId", json_member_or_null(profile, "id")}});
    // Read-only, because the invitation must have been made for exactly this key; the user can
    // compare it but not change it. A profile without a "recipient" shows an empty field.
    form.field("_recipient", "Dein öffentlicher Empfangsschlüssel", json_str_or_empty(profile, "recipient"),
               FieldKind::ReadOnly);
    form.field("invitation", "Einladungscode", "", FieldKind::Password);
    form.with_confirmation("Der Einladung dieses Teamdienstes vertrauen und dem gemeinsamen Arbeitsbereich beitreten.");
    form.message =
        "Die Einladung muss für den hier angezeigten Empfangsschlüssel erstellt worden sein. Der Code wird nur für "
        "diesen Beitritt verwendet.";
    app.dialogs.open_form(std::move(form));
}

}  // namespace trelvik
