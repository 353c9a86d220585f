// The page "Arbeitsbereiche": which store is open, switching stores, preparing
// a shared store, its members and invitations, an unconfirmed operation and,
// while one is open, the comparison of a shared store.
#pragma once

namespace trelvik {

struct App;

void workspaces_page(App& app);

// The comparison screens (comparison_view.cpp): the list view and the reader.
void comparison_view(App& app);
void comparison_value_reader(App& app);

}  // namespace trelvik
