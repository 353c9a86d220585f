// What the pages keep between frames about how they show the store: the
// sidebar and its server list, the collection, documentation, maintenance and
// list searches, the home page's lists, and the last update check.
#pragma once

#include <optional>
#include <string>

#include "lib/json/json.hpp"

#include "model/home_lists.hpp"
#include "model/sidebar_state.hpp"
#include "model/view_state.hpp"

namespace trelvik {

struct PageViews {
    SidebarState sidebar;
    bool sidebar_shown = true;
    bool layout_done = false;
    float status_bar_height = 0;  // as last drawn: the bar grows upwards when its items wrap
    CollectionView collection_view;
    std::optional<HomeLists> home_lists;  // dropped with every new state and reset
    std::optional<trelvik::Json> update_check;
    std::optional<std::string> update_error;
    DocumentationView documentation;
    MaintenanceFilter maintenance_filter;
    ListSearches list_searches;

    // A new state came: what was drawn from the old one is built again.
    void state_changed() {
        sidebar.server_list.reset();
        home_lists.reset();
    }
    // Another store (or none): its searches, filters, lists and update check go;
    // the sidebar's dragged width and the chosen collection and its order stay.
    void forget_store() {
        update_check.reset();
        update_error.reset();
        const float sidebar_width = sidebar.width;
        sidebar = SidebarState{};
        sidebar.width = sidebar_width;
        list_searches = ListSearches{};
        home_lists.reset();
        documentation = DocumentationView{};
        maintenance_filter = MaintenanceFilter{};
        collection_view.search.clear();
    }
};

}  // namespace trelvik
