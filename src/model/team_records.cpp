/*
 * Turns the JSON records of a shared store into plain row and card structs. Each builder reads its
 * record by key and, where the user's own standing matters, compares it with the context record of
 * the open store. may_manage_members works out the permission that the member and invitation rows
 * take as may_manage, so it is computed before them.
 */
#include "model/team_records.hpp"

#include "model/connection_state_label.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

std::string_view team_role_label(std::string_view role) {
    if (role == "reader") return "Lesen";
    if (role == "editor") return "Bearbeiten";
    return "Administration";
}

std::string record_id_text(const trelvik::Json& record) {
    const trelvik::Json& id = json_member_or_null(record, "id");
    if (id.is_string()) return id.get<std::string>();
    // The replace handler substitutes invalid UTF-8 inside the value; the default one would throw.
    return id.dump(-1, ' ', false, trelvik::Json::error_handler_t::replace);
}

ProfileCard profile_card(const trelvik::Json& profile, const trelvik::Json& context) {
    ProfileCard card;
    card.id = json_string(profile, "id");
    card.name = json_string(profile, "name");
    card.address = json_string(profile, "address");
    card.recipient = json_string(profile, "recipient");
    const trelvik::Json& open_id = json_member_or_null(context, "id");
    // get_ref throws on a value that is not a string, so the type test comes first. It also keeps
    // a context without an id from matching a profile whose id is empty.
    card.selected = open_id.is_string() && open_id.get_ref<const std::string&>() == card.id;
    const bool joined = json_flag(profile, "joined");
    const std::string_view pending = json_str_or_empty(profile, "pending");
    card.offers_open = joined;
    card.offers_offline = joined && json_flag(profile, "cached");
    // While not joined, an empty pending value offers both setup and join; "create" leaves only
    // setup and "join" only join.
    card.offers_setup = !joined && pending != "join";
    card.offers_join = !joined && pending != "create";
    card.revoked = json_flag(profile, "revoked");
    card.shows_recipient = !joined;
    card.unconfirmed = !joined && !pending.empty();
    return card;
}

bool may_manage_members(const trelvik::Json& context, bool can_write) {
    // Needs the exact word: a missing or unknown role is labelled "Administration" by
    // team_role_label but grants nothing here.
    return json_str_or_empty(context, "role") == "admin" && can_write;
}

MemberRow member_row_model(const trelvik::Json& member, const trelvik::Json& context, bool may_manage) {
    MemberRow row;
    row.id = record_id_text(member);
    row.name = json_string(member, "name");
    row.role_label = std::string(team_role_label(json_str_or_empty(member, "role")));
    // Same type and value: a member id 7 is not the own id "7". A context that
    // names no member of its own marks no row as the user's.
    const trelvik::Json& own_id = json_member_or_null(context, "memberId");
    row.own = !own_id.is_null() && json_equal(own_id, json_member_or_null(member, "id"));
    // The user's own row offers no revocation, even to an administrator.
    row.offers_revoke = !row.own && may_manage;
    return row;
}

InvitationRow invitation_row_model(const trelvik::Json& invitation, bool may_manage) {
    InvitationRow row;
    row.id = record_id_text(invitation);
    row.name = json_string(invitation, "name");
    row.text = row.name + " · " + std::string(team_role_label(json_str_or_empty(invitation, "role")));
    row.actions_enabled = may_manage;
    return row;
}

std::string shared_store_line(const trelvik::Json& context) {
    return std::string(connection_state_label(json_str_or_empty(context, "connection"))) + " · " +
           std::string(team_role_label(json_str_or_empty(context, "role")));
}

}  // namespace trelvik
