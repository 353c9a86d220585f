/*
 * Forwards each call to the App behind app_, either to one of its members or to a free function
 * that takes the App. ShellContext adds no state of its own, so copies of the handle act on the
 * same App.
 */
#include "app/shell_context.hpp"

#include "app/app.hpp"
#include "app/approval_preview.hpp"
#include "app/palette.hpp"
#include "app/workspace_switch.hpp"

namespace trelvik {

bool ShellContext::workspace_switching() const { return app_->conn.workspace_switching; }
// The reference is to the App's own string: a caller that holds on to it sees later changes, such
// as the clearing in reset_state.
const std::string& ShellContext::error_message() const { return app_->error_message; }
const ViewTable& ShellContext::view_table() const { return app_->view_table; }

void ShellContext::lock() { lock_application(*app_); }
// The namespace has to be written out: inside the class the bare name finds this member, which
// takes no argument, and the call would not compile.
void ShellContext::open_command_palette() { trelvik::open_command_palette(*app_); }
void ShellContext::reconnect() { app_->reconnect(); }

LockFace ShellContext::lock_face() const { return trelvik::lock_face(*app_); }
bool ShellContext::lock_busy() const { return trelvik::lock_busy(*app_); }
bool ShellContext::lock_can_submit() const { return trelvik::lock_can_submit(*app_); }
bool ShellContext::submit_lock_card(bool exists) { return trelvik::submit_lock_card(*app_, exists); }
// Hands out the App's own buffer by reference, so what the lock card types lands there without a
// second copy of the passphrase.
secure::SecretText& ShellContext::passphrase() { return app_->secrets.passphrase; }
secure::SecretText& ShellContext::passphrase_repeat() { return app_->secrets.passphrase_repeat; }

bool ShellContext::is_live_session_server() const { return app_->is_live_session_server(); }
BackTab ShellContext::back_tab(bool live) const { return trelvik::back_tab(*app_, live); }
std::vector<SessionChip> ShellContext::session_chips() const { return trelvik::session_chips(*app_); }
void ShellContext::switch_to_live_session(Page kind) { app_->switch_to_live_session(kind); }

std::string ShellContext::target_label(const trelvik::Json& record) const { return app_->target_label(record); }
std::int64_t ShellContext::unix_seconds() const { return app_->services.clock->unix_seconds(); }
std::string ShellContext::approval_content(const trelvik::Json& approval) {
    return trelvik::approval_content(*app_, approval);
}

}  // namespace trelvik
