/*
 * Builds the forms that act on a shared store and hands them to app.dialogs. The openers send
 * nothing themselves: each form names the request it stands for, and what that request needs
 * beyond the user's entries is fixed as a parameter when the form is built. Only
 * prepare_team_profile sends at once, and team_prepared later decides from the flag it left in
 * app.team whether a create form follows.
 */
#include "app/team_forms.hpp"

#include "app/app.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void prepare_team_profile(App& app, PrepareFor purpose) {
    // The flags are written before the request so that its reply finds them. Create gives
    // true/false, SupportInventory true/true and Join false/false, so after a Join no create form
    // opens.
    app.team.prepare_opens_form = purpose != PrepareFor::Join;
    app.team.prepare_for_inventory = purpose == PrepareFor::SupportInventory;
    app.request("team-prepare", trelvik::Json::object());
}

void open_team_remove_form(App& app, const trelvik::Json& profile_id) {
    app.dialogs.open_form(
        Form::create("Lokalen Zugang entfernen", "team-remove")
            .with_params({{"id", profile_id}})
            .with_confirmation("Diesen lokalen Zugang einschließlich Cache und unbestätigten Entwürfen entfernen. Die "
                               "Mitgliedschaft beim Dienst bleibt bestehen."));
}

void open_team_revoke_form(App& app, const trelvik::Json& member) {
    app.dialogs.open_form(
        Form::create("Teamzugang entziehen", "team-revoke-member")
            .with_params({{"id", json_member_or_null(member, "id")}})
            .with_confirmation(json_string(member, "name") +
                               " den weiteren Zugriff auf diesen gemeinsamen Bestand entziehen. Bereits "
                               "empfangene Daten können nicht zurückgerufen werden."));
}

void open_team_cancel_invitation_form(App& app, const trelvik::Json& invitation) {
    app.dialogs.open_form(
        Form::create("Einladung abbrechen", "team-cancel-invitation")
            .with_params({{"id", json_member_or_null(invitation, "id")}})
            .with_confirmation("Die Einladung für " + json_string(invitation, "name") + " ungültig machen."));
}

void open_team_invite_form(App& app) {
    Form form = Form::create("Mitglied einladen", "team-invite");
    form.field("name", "Name", "", FieldKind::Text);
    form.field("recipient", "Öffentlicher Empfangsschlüssel der Person", "", FieldKind::Text);
    // The preselected role is the one that only reads; in each option the first part is the value
    // and the second the label.
    form.field("role", "Rolle", "reader", FieldKind::Select,
               {{"reader", "Lesen"}, {"editor", "Bearbeiten"}, {"admin", "Administration"}});
    // 168 hours are seven days; the default of 24 is one day.
    form.field_int("hours", "Gültigkeit in Stunden (1–168)", 24, FieldKind::Integer);
    form.with_confirmation(
        "Den vollständigen Bestand einschließlich aller Passwörter und privaten Schlüssel für diese Person "
        "freigeben.");
    form.message =
        "Lesen erlaubt den Zugriff auf alle Geheimnisse. Nur Bearbeiten und Administration dürfen Bestandsdaten "
        "ändern; nur Administration verwaltet Mitglieder.";
    // The form is moved away here, so message and confirmation must be set before.
    app.dialogs.open_form(std::move(form));
}

void open_membership_retry_form(App& app) {
    // Read only while the confirmation text is built. The form itself carries no member, just the
    // rebaseMembership flag.
    const trelvik::Json& details = json_member_or_null(json_member_or_null(app.state(), "context"), "pendingDetails");
    app.dialogs.open_form(
        Form::create("Mitgliederänderung erneut prüfen", "team-retry")
            .with_params({{"rebaseMembership", true}})
            .with_confirmation("Die Mitgliederänderung für " + json_string(details, "name") +
                               " mit dem aktuellen Dienststand erneut versuchen. Andere Bestandsänderungen "
                               "bleiben erhalten."));
}

void open_discard_draft_form(App& app) {
    app.dialogs.open_form(
        Form::create("Lokalen Entwurf verwerfen", "team-discard")
            .with_confirmation(
                "Den lokalen Entwurf verwerfen und den aktuellen Stand des Dienstes übernehmen. Bereits dort "
                "gespeicherte Änderungen bleiben bestehen."));
}

}  // namespace trelvik
