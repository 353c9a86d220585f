#include "backend/methods/method_table.hpp"

#include <array>

#include "backend/methods/handlers.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik::backend {

namespace {

// In the order of the wire's table (lib/wire/methods.hpp).
constexpr auto kMethodTable = std::to_array<MethodBinding>({
    // The status poll and the lock answer while a long request runs, and input then
    // still counts against the idle lock.
    {"status", handlers::status, Turn::AtOnceInOrder},
    {"snapshot", handlers::snapshot},
    {"unlock", handlers::unlock},
    {"lock", handlers::lock, Turn::AtOnce},
    {"activity", handlers::activity, Turn::AtOnce},
    {"save-server", handlers::save_server},
    {"archive-server", handlers::archive_server},
    {"favorite", handlers::favorite},
    {"save-vnc-profile", handlers::save_vnc_profile},
    {"import-ssh", handlers::import_ssh},
    {"apply-import", handlers::apply_import},
    {"preview-import", handlers::preview_import},
    {"export-server", handlers::export_server},
    {"host-scan", handlers::host_scan},
    {"host-confirm", handlers::host_confirm},
    {"ssh-test", handlers::ssh_test},
    {"ssh-open", handlers::ssh_open},
    {"ssh-io", handlers::ssh_io},
    {"ssh-resize", handlers::ssh_resize},
    {"vnc-open", handlers::vnc_open},
    {"vnc-io", handlers::vnc_io},
    {"remote-close", handlers::remote_close},
    {"save-template", handlers::save_template},
    {"delete-template", handlers::delete_template},
    {"save-credential", handlers::save_credential},
    {"delete-credential", handlers::delete_credential},
    {"reveal-credential", handlers::reveal_credential},
    {"generate-password", handlers::generate_password},
    {"save-key", handlers::save_key},
    {"generate-key", handlers::generate_key},
    {"import-key", handlers::import_key},
    {"delete-key", handlers::delete_key},
    {"rotate-key", handlers::rotate_key},
    {"archive-key", handlers::archive_key},
    {"assign-key", handlers::assign_key},
    {"export-public", handlers::export_public},
    {"export-key", handlers::export_key},
    {"export-private-key", handlers::export_private_key},
    {"save-note", handlers::save_note},
    {"archive-note", handlers::archive_note},
    {"attach", handlers::attach},
    {"remove-attachment", handlers::remove_attachment},
    {"export-attachment", handlers::export_attachment},
    {"save-repository", handlers::save_repository},
    {"remove-repository", handlers::remove_repository},
    {"save-reminder", handlers::save_reminder},
    {"complete-reminder", handlers::complete_reminder},
    {"delete-reminder", handlers::delete_reminder},
    {"backup", handlers::make_backup},
    {"preview-backup", handlers::preview_backup},
    {"preview-previous", handlers::preview_previous},
    {"restore-backup", handlers::restore_backup},
    {"retry-backup", handlers::retry_backup},
    {"export-inventory", handlers::export_inventory},
    {"save-settings", handlers::save_settings},
    {"change-password", handlers::change_password},
    {"check-update", handlers::check_update},
    {"download-update", handlers::download_update},
    {"grant", handlers::grant},
    {"grant-catalog", handlers::grant_catalog},
    {"approve", handlers::approve},
    {"approval-preview", handlers::approval_preview},
    {"revoke", handlers::revoke},
    {"mcp-test", handlers::mcp_test},
    {"export-audit", handlers::export_audit},
    {"team-select", handlers::team_select},
    {"team-prepare", handlers::team_prepare},
    {"team-create", handlers::team_create},
    {"team-join", handlers::team_join},
    {"team-preview-invitation", handlers::team_preview_invitation},
    {"team-preview-inventory", handlers::team_preview_inventory},
    {"team-invite", handlers::team_invite},
    {"team-invitation-code", handlers::team_invitation_code},
    {"team-cancel-invitation", handlers::team_cancel_invitation},
    {"team-revoke-member", handlers::team_revoke_member},
    {"team-remove", handlers::team_remove},
    {"team-refresh", handlers::team_refresh},
    {"team-retry", handlers::team_retry},
    {"team-compare", handlers::team_compare},
    {"team-comparison-page", handlers::team_comparison_page},
    {"team-comparison-value", handlers::team_comparison_value},
    {"team-comparison-choices", handlers::team_comparison_choices},
    {"team-resolve", handlers::team_resolve},
    {"team-discard", handlers::team_discard},
    {"team-edit-begin", handlers::team_edit_begin},
    {"team-edit-end", handlers::team_edit_end},
});

constexpr bool in_wire_order() {
    if (kMethodTable.size() != wire::kMethods.size()) return false;
    for (std::size_t i = 0; i < kMethodTable.size(); ++i)
        if (kMethodTable[i].name != wire::kMethods[i].name) return false;
    return true;
}
static_assert(in_wire_order(), "each method of the wire's table needs its handler here, in the same place");

// What is answered beside the worker touches no store: no write is.
constexpr bool no_write_at_once() {
    for (const MethodBinding& binding : kMethodTable)
        if (binding.turn != Turn::InTurn && wire::is_write_method(binding.name)) return false;
    return true;
}
static_assert(no_write_at_once(), "a write is answered in turn, on the worker");

constexpr auto kSessionHooks = std::to_array<void (*)()>({
    handlers::end_package_preview,
});

}  // namespace

std::span<const MethodBinding> method_table() noexcept { return kMethodTable; }

std::span<void (*const)()> session_hooks() noexcept { return kSessionHooks; }

}  // namespace trelvik::backend
