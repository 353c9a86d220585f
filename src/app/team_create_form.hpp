// The two forms that put a prepared team profile to use: creating a shared
// workspace (also its retry and the support-inventory share) and joining one
// with an invitation code.
#pragma once

#include "lib/json/json.hpp"

namespace trelvik {

struct App;

// Replaces any open form. A profile whose creation is still unconfirmed gets the
// retry with its earlier entries read-only; after a support-inventory prepare
// (the App's flag, cleared here in every case) the form shares the chosen
// inventory instead of the local store.
void open_team_create_form(App& app, const trelvik::Json& profile);

// Replaces any open form: the join form, which is submitted only once the code
// was checked against the service ("Einladung prüfen").
void open_team_join_form(App& app, const trelvik::Json& profile);

}  // namespace trelvik
