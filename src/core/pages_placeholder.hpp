// Panels, pages and dialogs the frame shows. Where a panel or page is not built
// yet it draws its title; the operations the core relies on (the secret dialog,
// the session polls, the palette's open and close) do their full job.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_view_state.hpp"
#include "core/session_types.hpp"
#include "core/open_form.hpp"
#include "navigation/forms.hpp"

namespace trelvik {

struct App;

// Panels of the unlocked window.
void status_bar(App& app);
void top_bar(App& app);
void sidebar_panel(App& app);
void workspace_state_bar(App& app);
void notice_bar(App& app);
void open_sessions_bar(App& app);
void show_page(App& app);
// The whole window while locked.
void locked_panel(App& app);
void focus_server_search(App& app);

// Dialogs; each returns true when it closed.
// The content of the modal "form"; draws it and reports what the user asked for.
FormFrameResult form_modal_body(App& app, Form& form, const nlohmann::json* approval, std::size_t approval_count,
                                const FormFrameFlags& flags);
bool import_preview_modal(App& app, const std::string& kind, const nlohmann::json& value);
bool host_key_dialog(App& app, const nlohmann::json& scan);
bool secret_dialog(App& app);
bool show_output_dialog(App& app, const std::string& title, const std::string& text);
void show_approval_dialog(App& app, const nlohmann::json& approval);

// Command palette.
void open_command_palette(App& app);
void close_command_palette(App& app);
void dismiss_command_palette(App& app);
struct PaletteFrame {
    std::optional<CommandTarget> chosen;
    bool close_requested = false;
};
PaletteFrame command_palette(App& app, bool up, bool down, bool enter);

// Forms other features build.
Form server_form(const nlohmann::json& values, const nlohmann::json& state);
void open_credential_form(App& app, const nlohmann::json& preset);
void open_note_form(App& app, const nlohmann::json& note);

// Remote sessions.
void open_ssh_session(App& app, const nlohmann::json& server);
void open_vnc_page(App& app, const nlohmann::json& server);
void poll_remote_sessions(App& app);
void vnc_housekeeping(App& app);
void vnc_release_all(VncInput& input);

}  // namespace trelvik
