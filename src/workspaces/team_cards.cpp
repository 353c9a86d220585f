/*
 * Draws the cards and rows for team profiles, members and invitations. For each record a function
 * from model/team_records first turns the JSON into ready texts and flags; the drawing code then
 * shows what the flags offer and hands a click to PageContext, with the original JSON where a form
 * needs it. Items in a row go through WrapRow, whose place call has to come before the item it
 * measures. Buttons without a key of their own, such as "Einrichten", rely on the id scope the
 * caller pushes per record.
 */
#include "workspaces/team_cards.hpp"

#include "app/page_context.hpp"
#include "look/anchored_menu.hpp"
#include "look/access_record.hpp"
#include "look/dialog_parts.hpp"
#include "model/json_helpers.hpp"
#include "model/team_records.hpp"
#include "platform/access_tree.hpp"
#include "workspaces/workspace_widgets.hpp"

namespace trelvik {

namespace {

constexpr Rgb kRevokedDark{255, 142, 152};
constexpr Rgb kRevokedLight{177, 14, 28};

// A read-only, selectable field showing the receiving key; in a narrow window
// the key wraps rather than being cut.
void recipient_field(const std::string& recipient) {
    readonly_text_area("##recipient", recipient, 0, false, true);
    access_node("recipient", "textbox", "Empfangsschlüssel", recipient, item_enabled(), std::nullopt, item_rect());
}

void profile_actions(PageContext app, const ProfileCard& card, const trelvik::Json& profile) {
    WrapRow row;
    ImGui::AlignTextToFramePadding();
    // A prepared profile has no name until its store is created or joined: its
    // buttons then lead the row.
    if (!card.name.empty()) {
        row.place_text(card.name, TextStyle::Button);
        strong_text(card.name);
    }
    if (card.selected) {
        row.place_text("Ausgewählt");
        weak_text("Ausgewählt");
    }
    if (card.offers_open) {
        row.place_button("Öffnen");
        // The second argument is false for the store itself; the offline button below passes true.
        if (action_button("open-" + card.id, "Öffnen")) app.select_workspace(card.id, false);
    }
    if (card.offers_offline) {
        row.place_button("Offline-Kopie öffnen");
        if (action_button("offline-" + card.id, "Offline-Kopie öffnen")) app.select_workspace(card.id, true);
    }
    if (card.offers_setup) {
        row.place_button("Einrichten");
        if (plain_button("Einrichten")) app.open_team_create_form(profile);
    }
    if (card.offers_join) {
        row.place_button("Einladung einfügen");
        if (action_button("join-" + card.id, "Einladung einfügen")) app.open_team_join_form(profile);
    }
    row.place_button("Weitere");
    // The inner plain_button is the menu's opener and is drawn whether the menu is open or not. A
    // true result means the popup is open and owes the EndPopup below.
    if (begin_anchored_menu("more", plain_button("Weitere"))) {
        if (plain_button("Lokalen Zugang entfernen")) {
            app.open_team_remove_form(json_member_or_null(profile, "id"));
            // Has to run while the popup is still the current one, before EndPopup; without it the
            // menu would stay open after the click.
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

}  // namespace

void team_profile_card(PageContext app, const trelvik::Json& profile, const trelvik::Json& context) {
    const ProfileCard card = profile_card(profile, context);
    profile_actions(app, card, profile);
    if (!card.address.empty()) text_label(card.address);
    if (card.revoked) coloured_strong_text("Zugang wurde entzogen", app.look().dark() ? kRevokedDark : kRevokedLight);
    if (card.shows_recipient) {
        text_label("Diesen öffentlichen Empfangsschlüssel an die einladende Person geben:");
        recipient_field(card.recipient);
        // The caption calls this key public, so it is copied with false, without the clipboard
        // guard that a secret field's text gets.
        if (action_button("copy-recipient-" + card.id, "Empfangsschlüssel kopieren"))
            app.copy_to_clipboard(card.recipient, false);
        if (card.unconfirmed)
            weak_text("Einrichtung oder Beitritt ist noch unbestätigt. Mit denselben Angaben erneut prüfen.", true);
    }
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::Separator();
}

void member_row(PageContext app, const trelvik::Json& member, const trelvik::Json& context, bool may_manage) {
    const MemberRow row = member_row_model(member, context, may_manage);
    WrapRow wrap;
    ImGui::AlignTextToFramePadding();
    wrap.place_text(row.name, TextStyle::Button);
    strong_text(row.name);
    wrap.place_text(row.role_label);
    text_label(row.role_label, false);
    // The user's own row shows a note where other rows can have the revoke button, so this row
    // offers no way to revoke one's own access, whatever offers_revoke says.
    if (row.own) {
        wrap.place_text("Dein Zugang");
        weak_text("Dein Zugang");
    } else if (row.offers_revoke) {
        wrap.place_button("Zugang entziehen");
        if (action_button("revoke-" + row.id, "Zugang entziehen")) app.open_team_revoke_form(member);
    }
}

void invitation_row(PageContext app, const trelvik::Json& invitation, bool may_manage) {
    const InvitationRow row = invitation_row_model(invitation, may_manage);
    WrapRow wrap;
    ImGui::AlignTextToFramePadding();
    wrap.place_text(row.text);
    text_label(row.text, false);
    ImGui::BeginDisabled(!row.actions_enabled);
    wrap.place_button("Einladungscode anzeigen");
    // Showing the code sends a request at once, while cancelling opens a form first. The request
    // carries the id as the original JSON value; row.id just serves the button keys.
    if (action_button("show-" + row.id, "Einladungscode anzeigen"))
        app.request("team-invitation-code", {{"id", json_member_or_null(invitation, "id")}});
    wrap.place_button("Abbrechen");
    if (action_button("cancel-" + row.id, "Abbrechen")) app.open_team_cancel_invitation_form(invitation);
    ImGui::EndDisabled();
}

void invite_member_button(PageContext app, bool may_manage) {
    ImGui::BeginDisabled(!may_manage);
    if (action_button("invite", "Mitglied einladen")) app.open_team_invite_form();
    ImGui::EndDisabled();
}

}  // namespace trelvik
