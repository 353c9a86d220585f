#include "notes/views.hpp"

#include "app/page_context.hpp"
#include "notes/documentation_tab.hpp"
#include "notes/git_tab.hpp"
#include "notes/maintenance_page.hpp"
#include "notes/templates_page.hpp"

namespace trelvik {

// The shell shows a server tab only with a selected server; the record is a copy
// of it, so that a request sent while drawing cannot pull it away.
void documentation_view(PageContext app) {
    if (const auto server = app.selected_server()) documentation_tab(app, *server);
}

void git_view(PageContext app) {
    if (const auto server = app.selected_server()) git_tab(app, *server);
}

void maintenance_view(PageContext app) {
    if (const auto server = app.selected_server()) maintenance_page(app, &*server);
}

void all_reminders_view(PageContext app) { maintenance_page(app, nullptr); }

void templates_view(PageContext app) { templates_page(app); }

void overview_reminder_line(PageContext, const trelvik::Json& reminder, const std::string& today) {
    overview_reminder_row(reminder, today);
}

}  // namespace trelvik
