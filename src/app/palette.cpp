/*
 * Keeps the palette's open flag, query, selection and remembered focus in step, so that each
 * opening starts empty and each closing leaves nothing behind.
 */
#include "app/palette.hpp"

#include "app/app.hpp"
#include "app/frame_decisions.hpp"
#include "lib/secure/secure_memory.hpp"
#include "lib/secure/wipe_json.hpp"
#include "platform/toolkit_state.hpp"

namespace trelvik {

void open_command_palette(App& app) {
    if (!app.unlocked || !no_dialog_open(app) || ai_request_pending(app)) return;
    // Opening an already open palette keeps its query and remembered widget and only asks for the
    // search focus again.
    if (!app.dialogs.palette.open) {
        app.dialogs.palette.restore_focus = focused_widget();
        secure::wipe(app.dialogs.palette.query);
        app.dialogs.palette.selected = 0;
    }
    app.dialogs.palette.open = true;
    app.dialogs.palette.focus_search = true;
}

void close_command_palette(App& app) {
    app.dialogs.palette.open = false;
    secure::wipe(app.dialogs.palette.query);
    app.dialogs.palette.focus_search = false;
    app.dialogs.palette.selected = 0;
    app.dialogs.palette.restore_focus.reset();
    forget_palette_results(app.dialogs.palette);
}

void dismiss_command_palette(App& app) {
    // Copied first, since closing resets restore_focus.
    const std::optional<FocusedWidget> focus = app.dialogs.palette.restore_focus;
    close_command_palette(app);
    if (focus) give_focus_back(*focus);
}

}  // namespace trelvik
