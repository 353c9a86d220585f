// The methods of the line protocol, one row each and nowhere else by name:
//
//     TRELVIK_METHOD(identifier, "name", Read or Write, flags...)
//
// The identifier names each side's part of the method: the backend's handler
// (handlers::identifier) and the application's reply (replies::identifier), and
// wire::Method::identifier. The flags: kWhileLocked (answers while the store is
// locked), kBackground (sent by the application on its own, not for the user).
// Each reader defines TRELVIK_METHOD, includes this list and undefines it again, so
// the list has no include guard. A new method is a row here and its handler on each
// side; the compilers refuse a side that lacks one.

// --- the store, its lock and the status
TRELVIK_METHOD(status, "status", Read, kWhileLocked, kBackground)
TRELVIK_METHOD(snapshot, "snapshot", Read)
TRELVIK_METHOD(unlock, "unlock", Read, kWhileLocked)
TRELVIK_METHOD(lock, "lock", Read, kWhileLocked)
TRELVIK_METHOD(activity, "activity", Read, kBackground)

// --- servers
TRELVIK_METHOD(save_server, "save-server", Write)
TRELVIK_METHOD(archive_server, "archive-server", Write)
TRELVIK_METHOD(favorite, "favorite", Write)
TRELVIK_METHOD(save_vnc_profile, "save-vnc-profile", Write)

// --- imports and server packages
TRELVIK_METHOD(import_ssh, "import-ssh", Write)
TRELVIK_METHOD(apply_import, "apply-import", Write)
TRELVIK_METHOD(preview_import, "preview-import", Read)
TRELVIK_METHOD(export_server, "export-server", Read)

// --- host keys and remote sessions
TRELVIK_METHOD(host_scan, "host-scan", Read)
TRELVIK_METHOD(host_confirm, "host-confirm", Read)
TRELVIK_METHOD(ssh_test, "ssh-test", Read)
TRELVIK_METHOD(ssh_open, "ssh-open", Read)
TRELVIK_METHOD(ssh_io, "ssh-io", Read, kBackground)
TRELVIK_METHOD(ssh_resize, "ssh-resize", Read, kBackground)
TRELVIK_METHOD(vnc_open, "vnc-open", Read)
TRELVIK_METHOD(vnc_io, "vnc-io", Read, kBackground)
TRELVIK_METHOD(remote_close, "remote-close", Read)

// --- server templates
TRELVIK_METHOD(save_template, "save-template", Write)
TRELVIK_METHOD(delete_template, "delete-template", Write)

// --- the vault
TRELVIK_METHOD(save_credential, "save-credential", Write)
TRELVIK_METHOD(delete_credential, "delete-credential", Write)
TRELVIK_METHOD(reveal_credential, "reveal-credential", Read)
TRELVIK_METHOD(generate_password, "generate-password", Read)

// --- SSH keys
TRELVIK_METHOD(save_key, "save-key", Write)
TRELVIK_METHOD(generate_key, "generate-key", Write)
TRELVIK_METHOD(import_key, "import-key", Write)
TRELVIK_METHOD(delete_key, "delete-key", Write)
TRELVIK_METHOD(rotate_key, "rotate-key", Write)
TRELVIK_METHOD(archive_key, "archive-key", Write)
TRELVIK_METHOD(assign_key, "assign-key", Write)
TRELVIK_METHOD(export_public, "export-public", Read)
TRELVIK_METHOD(export_key, "export-key", Read)
TRELVIK_METHOD(export_private_key, "export-private-key", Read)

// --- notes and attachments
TRELVIK_METHOD(save_note, "save-note", Write)
TRELVIK_METHOD(archive_note, "archive-note", Write)
TRELVIK_METHOD(attach, "attach", Write)
TRELVIK_METHOD(remove_attachment, "remove-attachment", Write)
TRELVIK_METHOD(export_attachment, "export-attachment", Read)

// --- repositories
TRELVIK_METHOD(save_repository, "save-repository", Write)
TRELVIK_METHOD(remove_repository, "remove-repository", Write)

// --- reminders
TRELVIK_METHOD(save_reminder, "save-reminder", Write)
TRELVIK_METHOD(complete_reminder, "complete-reminder", Write)
TRELVIK_METHOD(delete_reminder, "delete-reminder", Write)

// --- backups
TRELVIK_METHOD(backup, "backup", Read)
TRELVIK_METHOD(preview_backup, "preview-backup", Read, kWhileLocked)
TRELVIK_METHOD(preview_previous, "preview-previous", Read, kWhileLocked)
TRELVIK_METHOD(restore_backup, "restore-backup", Read, kWhileLocked)
TRELVIK_METHOD(retry_backup, "retry-backup", Read)
TRELVIK_METHOD(export_inventory, "export-inventory", Read)

// --- settings, the master passphrase and updates
TRELVIK_METHOD(save_settings, "save-settings", Read)
TRELVIK_METHOD(change_password, "change-password", Read)
TRELVIK_METHOD(check_update, "check-update", Read)
TRELVIK_METHOD(download_update, "download-update", Read)

// --- AI grants and approvals
TRELVIK_METHOD(grant, "grant", Read)
TRELVIK_METHOD(grant_catalog, "grant-catalog", Read)
TRELVIK_METHOD(approve, "approve", Read)
TRELVIK_METHOD(approval_preview, "approval-preview", Read)
TRELVIK_METHOD(revoke, "revoke", Read)
TRELVIK_METHOD(mcp_test, "mcp-test", Read)
TRELVIK_METHOD(export_audit, "export-audit", Read)

// --- team workspaces
TRELVIK_METHOD(team_select, "team-select", Read)
TRELVIK_METHOD(team_prepare, "team-prepare", Read)
TRELVIK_METHOD(team_create, "team-create", Read)
TRELVIK_METHOD(team_join, "team-join", Read)
TRELVIK_METHOD(team_preview_invitation, "team-preview-invitation", Read)
TRELVIK_METHOD(team_preview_inventory, "team-preview-inventory", Read)
TRELVIK_METHOD(team_invite, "team-invite", Write)
TRELVIK_METHOD(team_invitation_code, "team-invitation-code", Read)
TRELVIK_METHOD(team_cancel_invitation, "team-cancel-invitation", Write)
TRELVIK_METHOD(team_revoke_member, "team-revoke-member", Write)
TRELVIK_METHOD(team_remove, "team-remove", Read)
TRELVIK_METHOD(team_refresh, "team-refresh", Read)
TRELVIK_METHOD(team_retry, "team-retry", Read)
TRELVIK_METHOD(team_compare, "team-compare", Read)
TRELVIK_METHOD(team_comparison_page, "team-comparison-page", Read)
TRELVIK_METHOD(team_comparison_value, "team-comparison-value", Read)
TRELVIK_METHOD(team_comparison_choices, "team-comparison-choices", Read)
TRELVIK_METHOD(team_resolve, "team-resolve", Read)
TRELVIK_METHOD(team_discard, "team-discard", Read)
TRELVIK_METHOD(team_edit_begin, "team-edit-begin", Read)
TRELVIK_METHOD(team_edit_end, "team-edit-end", Read)
