#pragma once
// The backend's method handlers, by the file that holds them (methods/<file>.cpp).
// The method table (method_table.cpp) binds each to its method's name.
#include "backend/json.hpp"

namespace trelvik::backend {

class MethodContext;

namespace handlers {

// --- the store, its lock and the status (session.cpp)
Json status(MethodContext& ctx, const Json& args);
Json snapshot(MethodContext& ctx, const Json& args);
Json unlock(MethodContext& ctx, const Json& args);
Json lock(MethodContext& ctx, const Json& args);
Json activity(MethodContext& ctx, const Json& args);
Json change_password(MethodContext& ctx, const Json& args);

// --- servers (servers.cpp)
Json save_server(MethodContext& ctx, const Json& args);
Json archive_server(MethodContext& ctx, const Json& args);
Json favorite(MethodContext& ctx, const Json& args);
Json save_vnc_profile(MethodContext& ctx, const Json& args);

// --- the SSH configuration import (import_ssh.cpp)
Json import_ssh(MethodContext& ctx, const Json& args);

// --- server packages (packages.cpp)
Json apply_import(MethodContext& ctx, const Json& args);
Json preview_import(MethodContext& ctx, const Json& args);
Json export_server(MethodContext& ctx, const Json& args);
// Drops a package preview once its session has ended.
void end_package_preview();

// --- host keys and remote sessions (remote.cpp)
Json host_scan(MethodContext& ctx, const Json& args);
Json host_confirm(MethodContext& ctx, const Json& args);
Json ssh_test(MethodContext& ctx, const Json& args);
Json ssh_open(MethodContext& ctx, const Json& args);
Json ssh_io(MethodContext& ctx, const Json& args);
Json ssh_resize(MethodContext& ctx, const Json& args);
Json vnc_open(MethodContext& ctx, const Json& args);
Json vnc_io(MethodContext& ctx, const Json& args);
Json remote_close(MethodContext& ctx, const Json& args);

// --- server templates (templates.cpp)
Json save_template(MethodContext& ctx, const Json& args);
Json delete_template(MethodContext& ctx, const Json& args);

// --- the vault (credentials.cpp)
Json save_credential(MethodContext& ctx, const Json& args);
Json delete_credential(MethodContext& ctx, const Json& args);
Json reveal_credential(MethodContext& ctx, const Json& args);
Json generate_password(MethodContext& ctx, const Json& args);

// --- SSH keys (keys.cpp)
Json save_key(MethodContext& ctx, const Json& args);
Json generate_key(MethodContext& ctx, const Json& args);
Json import_key(MethodContext& ctx, const Json& args);
Json delete_key(MethodContext& ctx, const Json& args);
Json rotate_key(MethodContext& ctx, const Json& args);
Json archive_key(MethodContext& ctx, const Json& args);
Json assign_key(MethodContext& ctx, const Json& args);
Json export_public(MethodContext& ctx, const Json& args);
Json export_key(MethodContext& ctx, const Json& args);
Json export_private_key(MethodContext& ctx, const Json& args);

// --- notes and attachments (notes.cpp)
Json save_note(MethodContext& ctx, const Json& args);
Json archive_note(MethodContext& ctx, const Json& args);
Json attach(MethodContext& ctx, const Json& args);
Json remove_attachment(MethodContext& ctx, const Json& args);
Json export_attachment(MethodContext& ctx, const Json& args);

// --- repositories (repositories.cpp)
Json save_repository(MethodContext& ctx, const Json& args);
Json remove_repository(MethodContext& ctx, const Json& args);

// --- reminders (reminders.cpp)
Json save_reminder(MethodContext& ctx, const Json& args);
Json complete_reminder(MethodContext& ctx, const Json& args);
Json delete_reminder(MethodContext& ctx, const Json& args);

// --- backups (backup.cpp)
Json make_backup(MethodContext& ctx, const Json& args);
Json preview_backup(MethodContext& ctx, const Json& args);
Json preview_previous(MethodContext& ctx, const Json& args);
Json restore_backup(MethodContext& ctx, const Json& args);
Json retry_backup(MethodContext& ctx, const Json& args);
Json export_inventory(MethodContext& ctx, const Json& args);

// --- settings (settings.cpp)
Json save_settings(MethodContext& ctx, const Json& args);

// --- updates (update.cpp)
Json check_update(MethodContext& ctx, const Json& args);
Json download_update(MethodContext& ctx, const Json& args);

// --- AI grants and approvals (grants.cpp)
Json grant(MethodContext& ctx, const Json& args);
Json grant_catalog(MethodContext& ctx, const Json& args);
Json approve(MethodContext& ctx, const Json& args);
Json approval_preview(MethodContext& ctx, const Json& args);
Json revoke(MethodContext& ctx, const Json& args);
Json mcp_test(MethodContext& ctx, const Json& args);
Json export_audit(MethodContext& ctx, const Json& args);

// --- team workspaces (team.cpp)
Json team_select(MethodContext& ctx, const Json& args);
Json team_prepare(MethodContext& ctx, const Json& args);
Json team_create(MethodContext& ctx, const Json& args);
Json team_join(MethodContext& ctx, const Json& args);
Json team_preview_invitation(MethodContext& ctx, const Json& args);
Json team_preview_inventory(MethodContext& ctx, const Json& args);
Json team_invite(MethodContext& ctx, const Json& args);
Json team_invitation_code(MethodContext& ctx, const Json& args);
Json team_cancel_invitation(MethodContext& ctx, const Json& args);
Json team_revoke_member(MethodContext& ctx, const Json& args);
Json team_remove(MethodContext& ctx, const Json& args);
Json team_refresh(MethodContext& ctx, const Json& args);
Json team_retry(MethodContext& ctx, const Json& args);
Json team_compare(MethodContext& ctx, const Json& args);
Json team_comparison_page(MethodContext& ctx, const Json& args);
Json team_comparison_value(MethodContext& ctx, const Json& args);
Json team_comparison_choices(MethodContext& ctx, const Json& args);
Json team_resolve(MethodContext& ctx, const Json& args);
Json team_discard(MethodContext& ctx, const Json& args);
Json team_edit_begin(MethodContext& ctx, const Json& args);
Json team_edit_end(MethodContext& ctx, const Json& args);

}  // namespace handlers

}  // namespace trelvik::backend
