#include "app/palette.hpp"

#include "app/app.hpp"
#include "app/frame_decisions.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

void open_command_palette(App& app) {
    if (!app.unlocked || !no_dialog_open(app) || ai_request_pending(app)) return;
    if (!app.palette.open) {
        app.palette.restore_focus = focused_widget();
        secure::wipe(app.palette.query);
        app.palette.selected = 0;
    }
    app.palette.open = true;
    app.palette.focus_search = true;
}

void close_command_palette(App& app) {
    app.palette.open = false;
    secure::wipe(app.palette.query);
    app.palette.focus_search = false;
    app.palette.selected = 0;
    app.palette.restore_focus.reset();
    forget_palette_results(app.palette);
}

void dismiss_command_palette(App& app) {
    const std::optional<FocusedWidget> focus = app.palette.restore_focus;
    close_command_palette(app);
    if (focus) give_focus_back(*focus);
}

}  // namespace trelvik
