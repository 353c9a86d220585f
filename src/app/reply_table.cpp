#include "app/reply_table.hpp"

#include <array>

#include "app/open_form.hpp"
#include "app/reply_handlers.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik {

namespace {

// A refused write or team step: the state shown may be stale, it is asked for again.
constexpr ErrorHandling kRefresh{.refresh = true};
// A new master passphrase is typed twice.
constexpr FormTraits kNewPassword{.repeats_new_password = true};
// A change of the team's members is the shared store's own step, under no edit lease.
constexpr FormTraits kTeamStep{.without_lease = true};

// In the order of the wire's table (lib/wire/methods.hpp).
constexpr auto kMethodReplies = std::to_array<ReplyEntry>({
    // --- store, lock and status
    {"status", status_received},
    {"snapshot", snapshot_received, {}, true},
    {"unlock", unlocked, {}, true},
    {"lock", store_locked},
    {"activity", nothing_to_do},
    // --- servers
    {"save-server", server_saved, kRefresh},
    {"archive-server", store_changed, kRefresh},
    {"favorite", store_changed, kRefresh},
    {"save-vnc-profile", store_changed, kRefresh},
    {"import-ssh", ssh_import_checked, kRefresh},
    {"apply-import", import_applied, kRefresh},
    {"preview-import", preview_received},
    {"export-server", file_written},
    {"host-scan", host_key_scanned},
    {"host-confirm", store_changed},
    {"ssh-test", ssh_tested, {}, false, for_other_ssh_session},
    // --- remote sessions
    {"ssh-open", ssh_opened, {}, false, for_other_ssh_session},
    {"ssh-io", ssh_output, {.last = ssh_disconnected}, false, for_other_ssh_session},
    {"ssh-resize", ssh_resized, {.last = send_newest_ssh_size}, false, resize_of_ended_session},
    {"vnc-open", vnc_opened, {}, false, for_other_vnc_session},
    {"vnc-io", vnc_frame, {.last = vnc_disconnected}, false, for_other_vnc_session},
    {"remote-close", nothing_to_do},
    // --- templates, vault and keys
    {"save-template", store_changed, kRefresh},
    {"delete-template", store_changed, kRefresh},
    {"save-credential", store_changed, kRefresh},
    {"delete-credential", store_changed, kRefresh},
    {"reveal-credential", secret_revealed, {.first = reveal_failed}},
    {"generate-password", password_generated},
    {"save-key", store_changed, kRefresh},
    {"generate-key", store_changed, kRefresh},
    {"import-key", store_changed, kRefresh},
    {"delete-key", store_changed, kRefresh},
    {"rotate-key", store_changed, kRefresh},
    {"archive-key", store_changed, kRefresh},
    {"assign-key", store_changed, kRefresh},
    {"export-public", file_written},
    {"export-key", file_written},
    {"export-private-key", file_written},
    // --- notes, repositories and reminders
    {"save-note", store_changed, kRefresh},
    {"archive-note", store_changed, kRefresh},
    {"attach", store_changed, kRefresh},
    {"remove-attachment", store_changed, kRefresh},
    {"export-attachment", file_written},
    {"save-repository", store_changed, kRefresh},
    {"remove-repository", store_changed, kRefresh},
    {"save-reminder", store_changed, kRefresh},
    {"complete-reminder", store_changed, kRefresh},
    {"delete-reminder", store_changed, kRefresh},
    // --- backups
    {"backup", file_written},
    {"preview-backup", preview_received},
    {"preview-previous", preview_received},
    {"restore-backup", store_locked, {}, false, nullptr, kNewPassword},
    {"retry-backup", backup_retried},
    {"export-inventory", file_written},
    // --- settings and updates
    {"save-settings", store_changed},
    {"change-password", store_changed, {}, false, nullptr, kNewPassword},
    {"check-update", update_checked, {.first = update_failed}},
    {"download-update", update_downloaded, {.first = update_failed}},
    // --- AI grants and approvals
    {"grant", client_connected, {}, false, nullptr, {.to_request = grant_scopes_from_choice}},
    {"grant-catalog", client_connected},
    {"approve", approval_given},
    {"approval-preview", approval_preview_received},
    {"revoke", store_changed},
    {"mcp-test", mcp_tested},
    {"export-audit", file_written},
    // --- team workspaces
    {"team-select", workspace_selected, {.first = workspace_switch_failed, .refresh = true}, true},
    {"team-prepare", team_prepared, kRefresh},
    {"team-create", team_created, kRefresh},
    {"team-join", team_joined, kRefresh, false, nullptr, {.needs_checked_invitation = true}},
    {"team-preview-invitation", invitation_previewed, kRefresh},
    {"team-preview-inventory", inventory_previewed, kRefresh},
    {"team-invite", team_state_received, kRefresh, true, nullptr, kTeamStep},
    {"team-invitation-code", invitation_code_revealed, kRefresh},
    {"team-cancel-invitation", team_state_received, kRefresh, true, nullptr, kTeamStep},
    {"team-revoke-member", team_state_received, kRefresh, true, nullptr, kTeamStep},
    {"team-remove", team_state_received, kRefresh, true},
    {"team-refresh", team_refreshed, kRefresh, true},
    {"team-retry", team_state_received, kRefresh, true},
    {"team-compare", comparison_received, kRefresh},
    {"team-comparison-page", comparison_page_received, {.first = comparison_failed, .refresh = true}},
    {"team-comparison-value", comparison_value_received, {.first = comparison_failed, .refresh = true}},
    {"team-comparison-choices", comparison_choices_received, {.first = comparison_failed, .refresh = true}},
    {"team-resolve", comparison_settled, kRefresh, true},
    {"team-discard", comparison_settled, kRefresh, true},
    // The lease of an open form: its refusal tells the form, its end answers nothing.
    {"team-edit-begin", edit_lease_granted, {.first = edit_lease_refused}},
    {"team-edit-end", nothing_to_do, {.first = ignore_error}},
});

constexpr auto kNotificationReplies = std::to_array<ReplyEntry>({
    {"locked", store_locked},
    {"workspace-changed", workspace_changed},
    // The backend is gone: the application locks and the link ends.
    {"fatal", store_changed, {.locks = true, .last = link_ended}},
});

constexpr bool in_wire_order() {
    if (kMethodReplies.size() != wire::kMethods.size()) return false;
    for (std::size_t i = 0; i < kMethodReplies.size(); ++i)
        if (kMethodReplies[i].name != wire::kMethods[i].name) return false;
    return true;
}
static_assert(in_wire_order(), "each method of the wire's table needs its entry here, in the same place");

const ReplyEntry* find_in(std::span<const ReplyEntry> entries, std::string_view name) {
    for (const ReplyEntry& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace

std::span<const ReplyEntry> method_replies() { return kMethodReplies; }

std::span<const ReplyEntry> notification_replies() { return kNotificationReplies; }

const ReplyEntry* find_reply(std::string_view name) {
    if (const ReplyEntry* entry = find_in(kMethodReplies, name)) return entry;
    return find_in(kNotificationReplies, name);
}

const FormTraits& form_traits(std::string_view method) {
    static constexpr FormTraits kNone{};
    const ReplyEntry* entry = find_in(kMethodReplies, method);
    return entry != nullptr ? entry->form : kNone;
}

bool is_notification(std::string_view name) { return find_in(kNotificationReplies, name) != nullptr; }

}  // namespace trelvik
