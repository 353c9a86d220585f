// How the workspaces page reads a shared store's team profiles, members and
// invitations: what each card and row shows and which actions it offers. The
// records stay JSON; these read them by key, treating a missing or mistyped
// member as empty (a flag that is not a bool as false).
#pragma once

#include <string>
#include <string_view>

#include "lib/json/json.hpp"

namespace trelvik {

// "reader" → "Lesen", "editor" → "Bearbeiten", every other value (also none) →
// "Administration".
std::string_view team_role_label(std::string_view role);

// A record id as the text of widget ids: a text as is, any other value as JSON
// writes it (a missing id as "null").
std::string record_id_text(const trelvik::Json& record);

// One team profile on "Bestände".
struct ProfileCard {
    std::string id;
    std::string name;
    std::string address;
    std::string recipient;
    bool selected = false;         // the open store is this profile: "Ausgewählt"
    bool offers_open = false;      // "Öffnen"
    bool offers_offline = false;   // "Offline-Kopie öffnen"
    bool offers_setup = false;     // "Einrichten"
    bool offers_join = false;      // "Einladung einfügen"
    bool revoked = false;          // "Zugang wurde entzogen"
    bool shows_recipient = false;  // not joined: the receiving key to hand over
    bool unconfirmed = false;      // not joined and a setup step is pending
};
ProfileCard profile_card(const trelvik::Json& profile, const trelvik::Json& context);

// The user may manage members and invitations: an administrator of a store that
// can be written.
bool may_manage_members(const trelvik::Json& context, bool can_write);

// One member of the open store.
struct MemberRow {
    std::string id;  // for "revoke-{}"
    std::string name;
    std::string role_label;
    bool own = false;            // "Dein Zugang"
    bool offers_revoke = false;  // "Zugang entziehen"
};
MemberRow member_row_model(const trelvik::Json& member, const trelvik::Json& context, bool may_manage);

// One open invitation: "{name} · {role label}" and its two actions.
struct InvitationRow {
    std::string id;  // for "show-{}"
    std::string name;
    std::string text;
    bool actions_enabled = false;
};
InvitationRow invitation_row_model(const trelvik::Json& invitation, bool may_manage);

// The shared store card's line: "{connection label} · {role label}".
std::string shared_store_line(const trelvik::Json& context);

}  // namespace trelvik
