// What the workspaces page draws for each team profile, member and invitation,
// and the invite button. Rows keep no state between frames; their buttons
// send a request at once or open a form.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;

// One profile on "Bestände"; the caller gives each card its own id scope.
void team_profile_card(PageContext app, const trelvik::Json& profile, const trelvik::Json& context);
// One member of the open store, in one row.
void member_row(PageContext app, const trelvik::Json& member, const trelvik::Json& context, bool may_manage);
// "{name} · {role}" and the invitation's two actions, disabled unless `may_manage`.
void invitation_row(PageContext app, const trelvik::Json& invitation, bool may_manage);
// "Mitglied einladen", disabled unless `may_manage`.
void invite_member_button(PageContext app, bool may_manage);

}  // namespace trelvik
