/*
 * Checks how team JSON becomes display models: role labels, profile cards, member and invitation
 * rows, and the line for a shared store. Each builder takes the record plus, where needed, the
 * context of the open store or a permission flag, and the tests vary one of these at a time. Flags
 * count only as real booleans and ids keep their JSON type when compared. A missing role is
 * labelled as administration but gives no right to manage, so label and permission must not be
 * derived from each other.
 */
#include "model/team_records.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

// Only the exact texts "reader" and "editor" have labels of their own. The match is
// case-sensitive, so "Reader" falls through to the administration label like an unknown role.
TEST(TeamRecords, RoleLabelsOfTheThreeRolesAndEverythingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"reader", "Lesen"},    {"editor", "Bearbeiten"},     {"admin", "Administration"},
        {"", "Administration"}, {"Reader", "Administration"}, {"owner", "Administration"},
    };
    for (const auto& [role, label] : cases) EXPECT_EQ(team_role_label(role), label) << role;
    // A missing or mistyped role reads as empty, which is an administrator's.
    EXPECT_EQ(invitation_row_model({{"id", "i1"}, {"name", "Bea"}, {"role", 3}}, true).text, "Bea · Administration");
}

// Which actions a profile card offers, by the profile's state.
TEST(TeamRecords, ProfileCardActionsFollowTheProfileState) {
    struct Case {
        const char* what;
        json profile;
        bool open, offline, setup, join, recipient, unconfirmed, revoked;
    };
    // Opening needs joined, and the offline copy needs joined and cached together. Before joining,
    // the recipient is shown, and a pending "create" hides joining while a pending "join" hides
    // setup. Another pending text such as "write" hides neither but still marks the profile
    // unconfirmed. A revoked profile that was joined keeps its open action.
    const Case cases[] = {
        {"fresh", {{"id", "p1"}, {"joined", false}, {"pending", ""}}, false, false, true, true, true, false, false},
        {"create pending", {{"id", "p1"}, {"pending", "create"}}, false, false, true, false, true, true, false},
        {"join pending", {{"id", "p1"}, {"pending", "join"}}, false, false, false, true, true, true, false},
        {"joined", {{"id", "p1"}, {"joined", true}}, true, false, false, false, false, false, false},
        {"joined with copy",
         {{"id", "p1"}, {"joined", true}, {"cached", true}},
         true,
         true,
         false,
         false,
         false,
         false,
         false},
        {"cached but not joined", {{"id", "p1"}, {"cached", true}}, false, false, true, true, true, false, false},
        {"revoked", {{"id", "p1"}, {"joined", true}, {"revoked", true}}, true, false, false, false, false, false, true},
        {"flags as texts",
         {{"id", "p1"}, {"joined", "true"}, {"revoked", "true"}},
         false,
         false,
         true,
         true,
         true,
         false,
         false},
        {"other pending text", {{"id", "p1"}, {"pending", "write"}}, false, false, true, true, true, true, false},
    };
    // This id matches none of the profiles above, so no card may come out selected.
    const json context = {{"id", "local"}};
    for (const Case& c : cases) {
        const ProfileCard card = profile_card(c.profile, context);
        EXPECT_EQ(card.offers_open, c.open) << c.what;
        EXPECT_EQ(card.offers_offline, c.offline) << c.what;
        EXPECT_EQ(card.offers_setup, c.setup) << c.what;
        EXPECT_EQ(card.offers_join, c.join) << c.what;
        EXPECT_EQ(card.shows_recipient, c.recipient) << c.what;
        EXPECT_EQ(card.unconfirmed, c.unconfirmed) << c.what;
        EXPECT_EQ(card.revoked, c.revoked) << c.what;
        EXPECT_FALSE(card.selected) << c.what;
    }
}

TEST(TeamRecords, TheOpenStoreIsMarkedSelectedAndStillOffersOpening) {
    const json profile = {{"id", "p1"}, {"name", "Betrieb"}, {"joined", true}, {"address", "https://team"}};
    // Selection is the profile id matching the context id. It does not take the open action away,
    // and a context with another id or none selects nothing.
    const ProfileCard open = profile_card(profile, {{"id", "p1"}, {"shared", true}});
    EXPECT_TRUE(open.selected);
    EXPECT_TRUE(open.offers_open);
    EXPECT_EQ(open.name, "Betrieb");
    EXPECT_EQ(open.address, "https://team");
    EXPECT_FALSE(profile_card(profile, {{"id", "p2"}}).selected);
    EXPECT_FALSE(profile_card(profile, json::object()).selected);
    EXPECT_FALSE(profile_card({{"id", 1}}, {{"id", 1}}).selected);  // ids are texts
}

TEST(TeamRecords, MemberRowsShowTheOwnAccessAndRevokeOnlyForManagers) {
    struct Case {
        const char* what;
        json member;
        // Null stands for a context without a member id; the loop below then leaves the key out.
        json member_id;
        bool may_manage, own, revoke;
        const char* role;
    };
    // A row is the user's own when both ids are equal as JSON values: 7 matches 7 but not "7". Two
    // missing ids do not match, otherwise a record without an id would pass as the user's own.
    // Revoking needs the manage flag and a row that is not one's own.
    const Case cases[] = {
        {"own admin row", {{"id", "m1"}, {"role", "admin"}}, "m1", true, true, false, "Administration"},
        {"other member, manager", {{"id", "m2"}, {"role", "editor"}}, "m1", true, false, true, "Bearbeiten"},
        {"other member, no manager", {{"id", "m2"}, {"role", "reader"}}, "m1", false, false, false, "Lesen"},
        {"number id equals number", {{"id", 7}}, 7, true, true, false, "Administration"},
        {"number id is not its text", {{"id", 7}}, "7", true, false, true, "Administration"},
        {"no ids on either side", {{"name", "x"}}, nullptr, true, false, true, "Administration"},
    };
    for (const Case& c : cases) {
        json context = {{"role", "admin"}};
        if (!c.member_id.is_null()) context["memberId"] = c.member_id;
        const MemberRow row = member_row_model(c.member, context, c.may_manage);
        EXPECT_EQ(row.own, c.own) << c.what;
        EXPECT_EQ(row.offers_revoke, c.revoke) << c.what;
        EXPECT_EQ(row.role_label, c.role) << c.what;
    }
    // The id handed on in the row is text even where the record holds a number, although the
    // comparison above works on the raw values.
    EXPECT_EQ(member_row_model({{"id", 7}}, json::object(), true).id, "7");
}

TEST(TeamRecords, ManagingNeedsAnAdministratorOfAWritableStore) {
    EXPECT_TRUE(may_manage_members({{"role", "admin"}}, true));
    EXPECT_FALSE(may_manage_members({{"role", "admin"}}, false));  // read-only store
    EXPECT_FALSE(may_manage_members({{"role", "editor"}}, true));
    EXPECT_FALSE(may_manage_members(json::object(), true));  // unlike the label, no role is no right
}

TEST(TeamRecords, InvitationRowsAndTheSharedStoreLine) {
    // Passing false turns the row's actions off and leaves its text and id as they are.
    const InvitationRow row = invitation_row_model({{"id", "i1"}, {"name", "Bruno"}, {"role", "editor"}}, false);
    EXPECT_EQ(row.text, "Bruno · Bearbeiten");
    EXPECT_EQ(row.id, "i1");
    EXPECT_FALSE(row.actions_enabled);
    // The line joins the connection's label and the role's label. Without a role the second half
    // reads as administration, even when access has been revoked.
    EXPECT_EQ(shared_store_line({{"connection", "online"}, {"role", "reader"}}), "Verbunden · Lesen");
    EXPECT_EQ(shared_store_line({{"connection", "revoked"}}), "Zugang entzogen · Administration");
}

}  // namespace
}  // namespace trelvik
