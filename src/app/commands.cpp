// Carrying out a command chosen in the palette.
#include "app/app.hpp"

#include "app/record_forms.hpp"
#include "app/remote_sessions.hpp"
#include "app/secret_guard.hpp"
#include "model/address.hpp"
#include "model/json_helpers.hpp"
#include "model/server_form.hpp"

namespace trelvik {

// The selection is read once as a copy before the switch. Commands that need a server do nothing
// when none is selected, so a palette entry chosen too late has no effect.
void App::run_command_target(const CommandTarget& target) {
    const std::optional<trelvik::Json> server = selected_server();
    auto archived = [](const trelvik::Json& record) { return json_flag(record, "archived"); };
    switch (target.kind) {
        case CommandTargetKind::OpenPage: {
            // An index without a page ends here, before the navigation is touched.
            const std::optional<Page> next = page_from_index(target.page);
            if (!next) return;
            nav.open(*next);
            // Home is shown without a selected server; the other pages keep the selection.
            if (*next == Page::Home) nav.clear_selection();
            return;
        }
        case CommandTargetKind::OpenSettings: nav.open_settings(static_cast<SettingsSection>(target.section)); return;
        case CommandTargetKind::OpenServer: {
            // The target carries only an id, so the record is looked up in the current state. That
            // covers a server that has gone meanwhile, and gives the archived flag select_server
            // needs.
            const trelvik::Json& servers = json_member_or_null(state_, "servers");
            if (!servers.is_array()) return;
            for (const auto& record : servers) {
                const trelvik::Json& id = json_member_or_null(record, "id");
                if (id.is_string() && id.get_ref<const std::string&>() == target.server_id) {
                    select_server(target.server_id, archived(record), Page::Overview);
                    return;
                }
            }
            return;
        }
        case CommandTargetKind::SwitchSession:
            if (const std::optional<Page> kind = page_from_index(target.page)) switch_to_live_session(*kind);
            return;
        case CommandTargetKind::NewServer:
            dialogs.open_form(server_form(nullptr, state_));  // a new server: the form's defaults, port 22
            return;
        case CommandTargetKind::NewCredential: open_credential_form(*this, {{"kind", "password"}}); return;
        case CommandTargetKind::NewNote:
            // The form gets no record, since the note is new, but it opens only while a server is
            // selected.
            if (server) open_note_form(*this, nullptr);
            return;
        case CommandTargetKind::EditSelectedServer:
            if (server) dialogs.open_form(server_form(*server, state_));
            return;
        case CommandTargetKind::CopyAddress:
            if (server) copy_to_clipboard(*this, server_address_text(*server), false);
            return;
        case CommandTargetKind::SshStep:
            // An archived server can still be selected, edited and have its address copied, but no
            // session is opened to it, here or for VNC.
            if (server && !archived(*server)) open_ssh_session(*this, *server);
            return;
        case CommandTargetKind::OpenVnc:
            if (server && !archived(*server)) open_vnc_page(*this, *server);
            return;
        case CommandTargetKind::Lock:
            // Locking here comes first and does not wait for the backend's answer.
            enter_locked();
            request("lock", trelvik::Json::object());
            return;
    }
}

}  // namespace trelvik
