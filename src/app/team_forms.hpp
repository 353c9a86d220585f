// The confirmation and entry forms of a shared store's members, invitations and
// unconfirmed operations, and the preparation of a team profile. Each opener
// replaces any open form.
#pragma once

#include <string>

#include "lib/json/json.hpp"

namespace trelvik {

struct App;

// What the next "team-prepare" reply is for.
enum class PrepareFor { Create, SupportInventory, Join };
// Sets the App's two prepare flags and sends "team-prepare" {}.
void prepare_team_profile(App& app, PrepareFor purpose);

void open_team_remove_form(App& app, const trelvik::Json& profile_id);
void open_team_revoke_form(App& app, const trelvik::Json& member);
void open_team_cancel_invitation_form(App& app, const trelvik::Json& invitation);
void open_team_invite_form(App& app);
// The unconfirmed membership change of the open store, tried again.
void open_membership_retry_form(App& app);
void open_discard_draft_form(App& app);

}  // namespace trelvik
