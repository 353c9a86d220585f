// The page "Arbeitsbereiche": which store is open, switching stores, preparing
// a shared store, its members and invitations, an unconfirmed operation and,
// while one is open, the comparison of a shared store.
#pragma once

namespace trelvik {

class PageContext;

void workspaces_page(PageContext app);

// The comparison screens (comparison_view.cpp): the list view and the reader.
void comparison_view(PageContext app);
void comparison_value_reader(PageContext app);

}  // namespace trelvik
