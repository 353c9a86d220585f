// The replies of the update check and download on the settings page.
#include "app/app.hpp"
#include "app/reply_handlers.hpp"
#include "model/json_helpers.hpp"

namespace trelvik {

void update_checked(App& app, BackendEvent& event, const ReplyContext&) {
    app.views.update_check = std::move(event.result);
}

void update_downloaded(App& app, BackendEvent& event, const ReplyContext&) {
    app.info_message = json_string(event.result, "message");
}

// A failed check or download shows on the settings page, not on the error line;
// a locked store is handled as for any other method.
ErrorStep update_failed(App& app, const BackendEvent& event, const ReplyContext&) {
    if (contains_app_locked(event.error)) return ErrorStep::Continue;
    app.views.update_error = event.error;
    return ErrorStep::Done;
}

}  // namespace trelvik
