/*
 * Forwards a page's calls to the one App behind the handle and adds almost no logic of its own.
 * Short calls go to the App's members or to its parts; the larger operations go to free functions
 * of the same name that take the App as their first argument. Those calls need the trelvik::
 * prefix, because inside a member function the plain name finds the member and hides the free
 * function. The handle holds only a pointer, so its copies act on the same App, which must outlive
 * them.
 */
#include "app/page_context.hpp"

#include "app/app.hpp"
#include "app/comparison_reader.hpp"
#include "app/comparison_upload.hpp"
#include "app/file_choice.hpp"
#include "app/file_passphrase_form.hpp"
#include "app/key_files.hpp"
#include "app/record_forms.hpp"
#include "app/remote_sessions.hpp"
#include "app/secret_guard.hpp"
#include "app/server_directory.hpp"
#include "app/settings_actions.hpp"
#include "app/team_create_form.hpp"
#include "app/workspace_switch.hpp"

namespace trelvik {

// A reference, not a copy: a page that needs a value after the state is replaced must copy it.
const trelvik::Json& PageContext::state() const { return app_->state(); }
const trelvik::Json& PageContext::status() const { return app_->status; }
bool PageContext::can_write() const { return app_->can_write(); }
// Returned by value, so the page holds its own record and changing it does not alter the store.
std::optional<trelvik::Json> PageContext::selected_server() const { return app_->selected_server(); }
bool PageContext::waiting_for(std::string_view method) const { return app_->conn.waiting_for(method); }

void PageContext::request(std::string_view method, trelvik::Json params) { app_->request(method, std::move(params)); }

// The parts below are handed out by reference, so a page's changes take effect in the App at once;
// look and server_parts are read-only.
Navigation& PageContext::nav() { return app_->nav; }
PageViews& PageContext::views() { return app_->views; }
Dialogs& PageContext::dialogs() { return app_->dialogs; }
LiveSessions& PageContext::sessions() { return app_->sessions; }
TeamWorkspace& PageContext::team() { return app_->team; }
const Look& PageContext::look() const { return app_->look; }
const ServerPageParts& PageContext::server_parts() const { return app_->view_table.server_parts; }

// The id is taken by value and moved on, so a caller may pass a string that belongs to the
// selection being replaced.
void PageContext::select_server(std::string id, bool archived, Page target) {
    app_->select_server(std::move(id), archived, target);
}
void PageContext::navigate_back() { app_->navigate_back(); }

void PageContext::request_repaint() { app_->services.request_repaint(); }
void PageContext::change_appearance(const Preferences& chosen) { app_->change_appearance(chosen); }
void PageContext::request_ssh_resize(std::uint16_t columns, std::uint16_t rows) {
    app_->request_ssh_resize(columns, rows);
}

// The secret mark is passed on unchanged; nothing here can tell a secret from plain text, so the
// caller must set it rightly.
void PageContext::copy_to_clipboard(std::string text, bool secret) {
    trelvik::copy_to_clipboard(*app_, std::move(text), secret);
}
std::optional<std::string> PageContext::clipboard_text() {
    // The clipboard pointer may be null, which gives the same answer as a clipboard without text.
    if (app_->secrets.clipboard == nullptr) return std::nullopt;
    return app_->secrets.clipboard->get_text();
}
// Sets a choice for the next reveal, so it has to be called before the credential arrives.
void PageContext::reveal_next(bool to_clipboard) { app_->secrets.reveal_next(to_clipboard); }

std::optional<std::string> PageContext::choose_file_path(const FileDialogRequest& request) {
    return trelvik::choose_file_path(*app_, request);
}
// Title, action and file type are views: their text must live at least until this call returns.
// The params are moved on.
void PageContext::file_passphrase_form(std::string_view title, std::string_view action, bool save,
                                       std::string_view file_type, trelvik::Json params) {
    trelvik::file_passphrase_form(*app_, title, action, save, file_type, std::move(params));
}
// The scope pointer is passed on as it is, null included.
void PageContext::pick_ssh_key_file(const trelvik::Json* scope) { trelvik::pick_ssh_key_file(*app_, scope); }
void PageContext::export_public_key(const trelvik::Json& key) { trelvik::export_public_key(*app_, key); }

// The form goes into the App's one form slot, built from the preset and the current state.
void PageContext::open_credential_form(const trelvik::Json& preset) { trelvik::open_credential_form(*app_, preset); }
void PageContext::open_note_form(const trelvik::Json& note) { trelvik::open_note_form(*app_, note); }

// A const method of the handle still passes on a changeable App, since only the pointer is const
// here.
SidebarFilters PageContext::sidebar_filters() const { return trelvik::sidebar_filters(*app_); }
// Works on the list the caller owns, whereas refreshed_server_list hands back a reference to one
// it does not own.
bool PageContext::refresh_server_list(ServerList& list) { return trelvik::refresh_server_list(*app_, list); }
ServerList& PageContext::refreshed_server_list() { return trelvik::refreshed_server_list(*app_); }

// Need not end in a session: depending on the server it may open a form or the key page, ask for a
// host scan, or do nothing.
void PageContext::open_ssh_session(const trelvik::Json& server) { trelvik::open_ssh_session(*app_, server); }
void PageContext::open_vnc_page(const trelvik::Json& server) { trelvik::open_vnc_page(*app_, server); }
// False means that nothing was closed: the page is no live session page, or an earlier
// "remote-close" is unanswered.
bool PageContext::close_remote_session(Page kind) { return trelvik::close_remote_session(*app_, kind); }

void PageContext::open_backup_form() { trelvik::open_backup_form(*app_); }
void PageContext::open_backup_check_form() { trelvik::open_backup_check_form(*app_); }
void PageContext::open_inventory_export() { trelvik::open_inventory_export(*app_); }
void PageContext::start_update_check() { trelvik::start_update_check(*app_); }
void PageContext::start_update_download() { trelvik::start_update_download(*app_); }

// The rows come back as a new vector, so a page that draws them every frame has them built every
// frame.
std::vector<GrantRow> PageContext::grant_rows(const trelvik::Json& server) const {
    return trelvik::grant_rows(*app_, server);
}
std::vector<AuditRow> PageContext::audit_rows(const trelvik::Json& server) const {
    return trelvik::audit_rows(*app_, server);
}
void PageContext::open_server_grant_form() { trelvik::open_server_grant_form(*app_); }
void PageContext::open_catalog_grant_form() { trelvik::open_catalog_grant_form(*app_); }
void PageContext::export_audit_log(const trelvik::Json& server) { trelvik::export_audit_log(*app_, server); }

// The id is only borrowed; a caller should not pass a reference into data that the switch may
// replace.
void PageContext::select_workspace(const std::string& id, bool offline) {
    trelvik::select_workspace(*app_, id, offline);
}
void PageContext::prepare_team_profile(PrepareFor purpose) { trelvik::prepare_team_profile(*app_, purpose); }
void PageContext::open_team_create_form(const trelvik::Json& profile) {
    trelvik::open_team_create_form(*app_, profile);
}
void PageContext::open_team_join_form(const trelvik::Json& profile) { trelvik::open_team_join_form(*app_, profile); }
void PageContext::open_team_remove_form(const trelvik::Json& profile_id) {
    trelvik::open_team_remove_form(*app_, profile_id);
}
void PageContext::open_team_revoke_form(const trelvik::Json& member) { trelvik::open_team_revoke_form(*app_, member); }
void PageContext::open_team_cancel_invitation_form(const trelvik::Json& invitation) {
    trelvik::open_team_cancel_invitation_form(*app_, invitation);
}
void PageContext::open_team_invite_form() { trelvik::open_team_invite_form(*app_); }
void PageContext::open_membership_retry_form() { trelvik::open_membership_retry_form(*app_); }
void PageContext::open_discard_draft_form() { trelvik::open_discard_draft_form(*app_); }
// The offset is passed on unchecked, so keeping it within the list is not done here.
void PageContext::request_comparison_page(const ComparisonList& list, std::uint64_t offset) {
    trelvik::request_comparison_page(*app_, list, offset);
}
void PageContext::open_comparison_reader(const std::string& kind, const trelvik::Json& record,
                                         const std::string& side) {
    trelvik::open_comparison_reader(*app_, kind, record, side);
}
void PageContext::read_next_section() { trelvik::read_next_section(*app_); }
void PageContext::read_previous_section() { trelvik::read_previous_section(*app_); }
void PageContext::close_comparison() { trelvik::close_comparison(*app_); }
void PageContext::resolve_comparison() { trelvik::resolve_comparison(*app_); }

}  // namespace trelvik
