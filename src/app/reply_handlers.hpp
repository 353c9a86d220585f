// The reply handlers the method table (reply_table.cpp) names, by the group of
// methods whose file holds them, and the few steps they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json/json.hpp"

#include "app/reply_table.hpp"

namespace trelvik {

// --- shared steps (event_pump.cpp) ----------------------------------------------
// Asks for `method` without parameters: "snapshot" and "status" after a change.
void follow_up(App& app, std::string_view method);
// A non-negative integer member of a result.
std::optional<std::uint64_t> number_member(const trelvik::Json& result, std::string_view name);
// The result shown in the output dialog; empty for a text that is no valid UTF-8.
std::string pretty_json(const trelvik::Json& value);
// The text of a secret-carrying result, moved out so that only one copy exists.
std::string take_text(trelvik::Json& result);

// --- the generic success: the form closes, the line tells, the state follows ------
void store_changed(App& app, BackendEvent& event, const ReplyContext& context);
void file_written(App& app, BackendEvent& event, const ReplyContext& context);
void import_applied(App& app, BackendEvent& event, const ReplyContext& context);
// A reply whose success needs nothing beyond what the pump did.
void nothing_to_do(App& app, BackendEvent& event, const ReplyContext& context);
ErrorStep ignore_error(App& app, const BackendEvent& event, const ReplyContext& context);

// --- store, lock and backups (session_replies.cpp) ----------------------------------
void status_received(App& app, BackendEvent& event, const ReplyContext& context);
void snapshot_received(App& app, BackendEvent& event, const ReplyContext& context);
void unlocked(App& app, BackendEvent& event, const ReplyContext& context);
void store_locked(App& app, BackendEvent& event, const ReplyContext& context);
void workspace_changed(App& app, BackendEvent& event, const ReplyContext& context);
void backup_retried(App& app, BackendEvent& event, const ReplyContext& context);
void preview_received(App& app, BackendEvent& event, const ReplyContext& context);
// The backend is gone: the link to it ends.
void link_ended(App& app);

// --- servers (server_replies.cpp) ------------------------------------------------------
void server_saved(App& app, BackendEvent& event, const ReplyContext& context);
void host_key_scanned(App& app, BackendEvent& event, const ReplyContext& context);
void ssh_tested(App& app, BackendEvent& event, const ReplyContext& context);
void ssh_import_checked(App& app, BackendEvent& event, const ReplyContext& context);

// --- vault (vault_replies.cpp) -----------------------------------------------------------
void secret_revealed(App& app, BackendEvent& event, const ReplyContext& context);
ErrorStep reveal_failed(App& app, const BackendEvent& event, const ReplyContext& context);
void password_generated(App& app, BackendEvent& event, const ReplyContext& context);
void invitation_code_revealed(App& app, BackendEvent& event, const ReplyContext& context);

// --- AI grants and approvals (grant_replies.cpp) -------------------------------------------
void client_connected(App& app, BackendEvent& event, const ReplyContext& context);
void approval_given(App& app, BackendEvent& event, const ReplyContext& context);
void approval_preview_received(App& app, BackendEvent& event, const ReplyContext& context);
void mcp_tested(App& app, BackendEvent& event, const ReplyContext& context);

// --- updates (settings_replies.cpp) ----------------------------------------------------------
void update_checked(App& app, BackendEvent& event, const ReplyContext& context);
void update_downloaded(App& app, BackendEvent& event, const ReplyContext& context);
ErrorStep update_failed(App& app, const BackendEvent& event, const ReplyContext& context);

// --- team workspaces (team_replies.cpp) ------------------------------------------------------
void team_prepared(App& app, BackendEvent& event, const ReplyContext& context);
void team_created(App& app, BackendEvent& event, const ReplyContext& context);
void team_joined(App& app, BackendEvent& event, const ReplyContext& context);
void workspace_selected(App& app, BackendEvent& event, const ReplyContext& context);
void team_state_received(App& app, BackendEvent& event, const ReplyContext& context);
void team_refreshed(App& app, BackendEvent& event, const ReplyContext& context);
void comparison_settled(App& app, BackendEvent& event, const ReplyContext& context);
void comparison_received(App& app, BackendEvent& event, const ReplyContext& context);
void comparison_page_received(App& app, BackendEvent& event, const ReplyContext& context);
void comparison_value_received(App& app, BackendEvent& event, const ReplyContext& context);
void comparison_choices_received(App& app, BackendEvent& event, const ReplyContext& context);
void inventory_previewed(App& app, BackendEvent& event, const ReplyContext& context);
void invitation_previewed(App& app, BackendEvent& event, const ReplyContext& context);
void edit_lease_granted(App& app, BackendEvent& event, const ReplyContext& context);
ErrorStep workspace_switch_failed(App& app, const BackendEvent& event, const ReplyContext& context);
ErrorStep comparison_failed(App& app, const BackendEvent& event, const ReplyContext& context);
ErrorStep edit_lease_refused(App& app, const BackendEvent& event, const ReplyContext& context);

// --- remote sessions (remote_replies.cpp) ------------------------------------------------------
void ssh_opened(App& app, BackendEvent& event, const ReplyContext& context);
void vnc_opened(App& app, BackendEvent& event, const ReplyContext& context);
void ssh_output(App& app, BackendEvent& event, const ReplyContext& context);
void vnc_frame(App& app, BackendEvent& event, const ReplyContext& context);
void ssh_resized(App& app, BackendEvent& event, const ReplyContext& context);
void ssh_disconnected(App& app);
void vnc_disconnected(App& app);
void send_newest_ssh_size(App& app);
// A reply that names another session than the open one is dropped.
bool for_other_ssh_session(const App& app, const BackendEvent& event);
bool for_other_vnc_session(const App& app, const BackendEvent& event);
// A resize answered after the session ended is dropped too.
bool resize_of_ended_session(const App& app, const BackendEvent& event);

}  // namespace trelvik
