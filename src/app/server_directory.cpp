/*
 * Brings the sidebar's server list in line with the search text and the navigation filters. The
 * list's own filter step reports whether anything changed, and only then are the rows rebuilt and
 * scrolling requested.
 */
#include "app/server_directory.hpp"

#include "app/app.hpp"

namespace trelvik {

SidebarFilters sidebar_filters(const App& app) {
    SidebarFilters filters;
    // A search makes the filters active without being counted: search text plus favorites gives a
    // count of 1.
    filters.search_active = !app.views.sidebar.search.empty();
    filters.filter_count = (app.nav.sidebar_collection() ? 1 : 0) + (app.nav.sidebar_environment().empty() ? 0 : 1) +
                           (app.nav.favorites_only() ? 1 : 0);
    filters.filters_active = filters.search_active || filters.filter_count > 0;
    return filters;
}

bool refresh_server_list(App& app, ServerList& list) {
    if (!list.filter(app.views.sidebar.search, app.nav.sidebar_collection(), app.nav.sidebar_environment(),
                     app.nav.favorites_only(), app.nav.archive_view()))
        return false;
    const SidebarFilters filters = sidebar_filters(app);
    // Each change of filter starts with nothing collapsed; the unfiltered set is untouched and
    // applies again once no filter is active.
    app.views.sidebar.collapsed_while_filtering.clear();
    list.rebuild_rows(filters.filters_active ? app.views.sidebar.collapsed_while_filtering
                                             : app.views.sidebar.collapsed);
    app.views.sidebar.scroll_to_active = true;
    return true;
}

ServerList& refreshed_server_list(App& app) {
    if (!app.views.sidebar.server_list)
        app.views.sidebar.server_list = ServerList::from_servers(state_servers(app.state()));
    // The list is held apart while the refresh writes into the sidebar's state.
    ServerList list = std::move(*app.views.sidebar.server_list);
    refresh_server_list(app, list);
    // Put back before returning, since the caller's reference points into the sidebar's state.
    app.views.sidebar.server_list = std::move(list);
    return *app.views.sidebar.server_list;
}

}  // namespace trelvik
