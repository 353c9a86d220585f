// The server pages: the start page, a collection's table, the selected server's
// header with its actions and sections, its overview, connections and history
// tabs, and the placeholder shown without a server. src/main hands them to the
// shell in the App's view table.
#pragma once

#include <string>
#include <vector>

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;
class Navigation;
struct PageViews;

void home_page(PageContext app);
void collection_page(PageContext app);
void server_header(PageContext app);
void server_placeholder(PageContext app);
void overview_page(PageContext app);
void connections_page(PageContext app);
void history_page(PageContext app);

// Shows the sidebar's whole server list, or its archive, with no filter set and
// the keyboard in its search field.
void open_server_list(Navigation& nav, PageViews& views, bool archive);

// Opens the encrypted export of one server: a save dialog, then the passphrase form.
void export_server(PageContext app, const trelvik::Json& server);

}  // namespace trelvik
