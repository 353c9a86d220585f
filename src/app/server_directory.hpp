// The sidebar's server directory against the App's filters: which filters are
// active, and the server list refreshed for them.
#pragma once

#include "model/server_list.hpp"
#include "model/sidebar_state.hpp"

namespace trelvik {

struct App;

SidebarFilters sidebar_filters(const App& app);

// Refresh sequence of the list against the App's filters, building it first
// when none is held. True when the visible servers were recomputed.
bool refresh_server_list(App& app, ServerList& list);

// The App's list, built from the current state when none is held and refreshed
// against the filters: what the collection page draws from.
ServerList& refreshed_server_list(App& app);

}  // namespace trelvik
