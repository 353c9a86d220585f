// The maintenance pages: the server tab "Wartung" (one server's reminders) and
// the page "Alle Termine" (every active server's, searched and filtered), and
// the reminder line of the server overview.
#pragma once

#include <string>
#include <string_view>

#include "lib/json/json.hpp"

namespace trelvik {

class PageContext;
struct Dialogs;

// `server` null: "Alle Termine".
void maintenance_page(PageContext app, const trelvik::Json* server);

// Puts the reminder form into the App's form slot, replacing an open form.
void open_reminder_form(Dialogs& dialogs, const trelvik::Json& values, const std::string& server_id);

// One line of the server overview's open reminders.
void overview_reminder_row(const trelvik::Json& reminder, std::string_view today);

}  // namespace trelvik
