/*
 * Ties each backend method and notification to what its reply does: the handler for success, the
 * steps after an error, a test for dropping late replies, and traits of the form that sends it.
 * The tables are built at compile time; the method table takes its rows and their order from the
 * wire's method list, so a listed method without a constant in `replies` does not compile. Callers
 * look up an entry by name and run the handlers it points to, while form_traits and preview_kind
 * read single properties of the method entries. There is no mutable state, so the lookups may come
 * in any order.
 */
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

// The reply of each method, by its identifier in the wire's list (lib/wire/method_list.hpp).
namespace replies {

// --- store, lock and status
constexpr MethodReply status{status_received};
// carries_state marks a reply whose result is itself the workspace state, unlike the changes after
// which the state has to be asked for.
constexpr MethodReply snapshot{.on_success = snapshot_received, .carries_state = true};
constexpr MethodReply unlock{.on_success = unlocked, .carries_state = true};
// The same handler serves a restored backup and the "locked" notification, so all three ways into
// the locked state end alike.
constexpr MethodReply lock{store_locked};
constexpr MethodReply activity{nothing_to_do};

// --- servers
constexpr MethodReply save_server{.on_success = server_saved, .on_error = kRefresh};
constexpr MethodReply archive_server{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply favorite{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply save_vnc_profile{.on_success = store_changed, .on_error = kRefresh};
// The method is used twice: the first submit only asks for a preview, hence the label for the
// unconfirmed form, and the confirmed one imports.
constexpr MethodReply import_ssh{
    .on_success = ssh_import_checked, .on_error = kRefresh, .form = {.unconfirmed_submit_label = "Vorschau anzeigen"}};
constexpr MethodReply apply_import{.on_success = import_applied, .on_error = kRefresh};
// The preview kind is what preview_kind() returns for this name; the two backup previews below
// share the handler and differ in this value.
constexpr MethodReply preview_import{.on_success = preview_received, .preview = PreviewKind::ServerPackage};
constexpr MethodReply export_server{file_written};
constexpr MethodReply host_scan{host_key_scanned};
constexpr MethodReply host_confirm{store_changed};
// `drops` is a test on the reply: if it is true for the open session, the reply is discarded. Here
// it keeps the result for one session from showing up in another.
constexpr MethodReply ssh_test{.on_success = ssh_tested, .drops = for_other_ssh_session};

// --- remote sessions
constexpr MethodReply ssh_open{.on_success = ssh_opened, .drops = for_other_ssh_session};
// A failed poll means the connection is lost, so the session is marked as disconnected in the last
// step of the error handling.
constexpr MethodReply ssh_io{
    .on_success = ssh_output, .on_error = {.last = ssh_disconnected}, .drops = for_other_ssh_session};
// Success and error both lead to sending the newest size. Without the step on error, one refused
// resize would leave a size changed in the meantime unsent.
constexpr MethodReply ssh_resize{
    .on_success = ssh_resized, .on_error = {.last = send_newest_ssh_size}, .drops = resize_of_ended_session};
constexpr MethodReply vnc_open{.on_success = vnc_opened, .drops = for_other_vnc_session};
constexpr MethodReply vnc_io{
    .on_success = vnc_frame, .on_error = {.last = vnc_disconnected}, .drops = for_other_vnc_session};
// The session page is ended at once, without waiting for the backend, so the reply has nothing
// left to do.
constexpr MethodReply remote_close{nothing_to_do};

// --- templates, vault and keys
constexpr MethodReply save_template{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply delete_template{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply save_credential{
    .on_success = store_changed,
    .on_error = kRefresh,
    .form = {.no_repository_label = "Nicht zugeordnet", .advanced_label = "Repository und Dienst-URL"}};
constexpr MethodReply delete_credential{.on_success = store_changed, .on_error = kRefresh};
// Reading a secret changes nothing in the store, so an error asks for no refresh; reveal_failed
// takes the first step instead.
constexpr MethodReply reveal_credential{.on_success = secret_revealed, .on_error = {.first = reveal_failed}};
constexpr MethodReply generate_password{password_generated};
constexpr MethodReply save_key{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply generate_key{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply import_key{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply delete_key{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply rotate_key{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply archive_key{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply assign_key{.on_success = store_changed,
                                 .on_error = kRefresh,
                                 .form = {.no_repository_label = "SSH-Zugang des Servers", .shows_key_summary = true}};
// An export only writes a file and leaves the state as it was, so here too an error needs no
// refresh.
constexpr MethodReply export_public{file_written};
constexpr MethodReply export_key{file_written};
constexpr MethodReply export_private_key{file_written};

// --- notes, repositories and reminders
constexpr MethodReply save_note{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply archive_note{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply attach{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply remove_attachment{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply export_attachment{file_written};
constexpr MethodReply save_repository{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply remove_repository{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply save_reminder{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply complete_reminder{.on_success = store_changed, .on_error = kRefresh};
constexpr MethodReply delete_reminder{.on_success = store_changed, .on_error = kRefresh};

// --- backups
constexpr MethodReply backup{.on_success = file_written, .form = {.submit_label = "Exportieren"}};
constexpr MethodReply preview_backup{.on_success = preview_received, .preview = PreviewKind::Backup};
constexpr MethodReply preview_previous{.on_success = preview_received, .preview = PreviewKind::Previous};
// A successful restore leaves the store locked, so the reply takes the path of a lock instead of
// store_changed. The form has the new passphrase typed twice, as in change_password.
constexpr MethodReply restore_backup{.on_success = store_locked, .form = kNewPassword};
constexpr MethodReply retry_backup{backup_retried};
constexpr MethodReply export_inventory{file_written};

// --- settings and updates
constexpr MethodReply save_settings{store_changed};
constexpr MethodReply change_password{.on_success = store_changed, .form = kNewPassword};
// Both update methods share one error step, which runs before the rest of the error handling.
constexpr MethodReply check_update{.on_success = update_checked, .on_error = {.first = update_failed}};
constexpr MethodReply download_update{.on_success = update_downloaded, .on_error = {.first = update_failed}};

// --- AI grants and approvals
constexpr MethodReply grant{.on_success = client_connected, .form = {.to_request = grant_scopes_from_choice}};
// Shows its result like `grant`, but has no choice in a form to turn into scopes.
constexpr MethodReply grant_catalog{client_connected};
constexpr MethodReply approve{approval_given};
constexpr MethodReply approval_preview{approval_preview_received};
constexpr MethodReply revoke{store_changed};
constexpr MethodReply mcp_test{mcp_tested};
constexpr MethodReply export_audit{file_written};

// --- team workspaces
constexpr MethodReply team_select{.on_success = workspace_selected,
                                  .on_error = {.first = workspace_switch_failed, .refresh = true},
                                  .carries_state = true};
constexpr MethodReply team_prepare{.on_success = team_prepared, .on_error = kRefresh};
constexpr MethodReply team_create{
    .on_success = team_created, .on_error = kRefresh, .form = {.submit_label = "Arbeitsbereich erstellen"}};
// The form can be submitted only with an invitation that was checked, which is what
// team_preview_invitation below provides.
constexpr MethodReply team_join{.on_success = team_joined,
                                .on_error = kRefresh,
                                .form = {.needs_checked_invitation = true, .submit_label = "Einladung annehmen"}};
constexpr MethodReply team_preview_invitation{.on_success = invitation_previewed, .on_error = kRefresh};
constexpr MethodReply team_preview_inventory{.on_success = inventory_previewed, .on_error = kRefresh};
// A change of the team's members is the shared store's own step, under no edit lease.
constexpr MethodReply team_invite{.on_success = team_state_received,
                                  .on_error = kRefresh,
                                  .carries_state = true,
                                  .form = {.without_lease = true, .submit_label = "Einladung erstellen"}};
constexpr MethodReply team_invitation_code{.on_success = invitation_code_revealed, .on_error = kRefresh};
constexpr MethodReply team_cancel_invitation{.on_success = team_state_received,
                                             .on_error = kRefresh,
                                             .carries_state = true,
                                             .form = {.without_lease = true, .submit_label = "Einladung abbrechen"}};
constexpr MethodReply team_revoke_member{.on_success = team_state_received,
                                         .on_error = kRefresh,
                                         .carries_state = true,
                                         .form = {.without_lease = true, .submit_label = "Zugang entziehen"}};
// Unlike the member changes above, this one does not set without_lease, so its form works under an
// edit lease.
constexpr MethodReply team_remove{.on_success = team_state_received,
                                  .on_error = kRefresh,
                                  .carries_state = true,
                                  .form = {.submit_label = "Lokalen Zugang entfernen"}};
// It has a handler of its own because a refresh must not close the form the user is filling in, as
// the other state replies do.
constexpr MethodReply team_refresh{.on_success = team_refreshed, .on_error = kRefresh, .carries_state = true};
constexpr MethodReply team_retry{.on_success = team_state_received, .on_error = kRefresh, .carries_state = true};
constexpr MethodReply team_compare{.on_success = comparison_received, .on_error = kRefresh};
// The three comparison requests put comparison_failed in front of the refresh. That is open only
// to methods that are not writes, since the check below refuses a first step for a write.
constexpr MethodReply team_comparison_page{.on_success = comparison_page_received,
                                           .on_error = {.first = comparison_failed, .refresh = true}};
constexpr MethodReply team_comparison_value{.on_success = comparison_value_received,
                                            .on_error = {.first = comparison_failed, .refresh = true}};
constexpr MethodReply team_comparison_choices{.on_success = comparison_choices_received,
                                              .on_error = {.first = comparison_failed, .refresh = true}};
// Settling a comparison either way ends it and brings the new state, so both methods use one
// handler.
constexpr MethodReply team_resolve{.on_success = comparison_settled, .on_error = kRefresh, .carries_state = true};
constexpr MethodReply team_discard{.on_success = comparison_settled, .on_error = kRefresh, .carries_state = true};
// The lease of an open form: its refusal tells the form, its end answers nothing.
constexpr MethodReply team_edit_begin{.on_success = edit_lease_granted, .on_error = {.first = edit_lease_refused}};
// The lease is given back without anyone waiting for the answer, so success does nothing and an
// error is ignored.
constexpr MethodReply team_edit_end{.on_success = nothing_to_do, .on_error = {.first = ignore_error}};

}  // namespace replies

// Indexed by wire::Method, like the wire's table.
constexpr auto kMethodReplies = std::to_array<ReplyEntry>({
#define TRELVIK_METHOD(id, name, ...) {replies::id, name},
#include "lib/wire/method_list.hpp"
#undef TRELVIK_METHOD
});

// A refused write leaves the state shown possibly stale: it is asked for again, and
// nothing ends its error handling before that.
constexpr bool every_write_refreshes() {
    for (const wire::MethodInfo& method : wire::kMethods) {
        // The method's id is used as the index, which holds because the rows come from the wire's
        // own list in its order.
        const ErrorHandling& on_error = kMethodReplies[static_cast<std::size_t>(method.id)].on_error;
        // A write must ask for the refresh and must have no first step, because such a step could
        // end the handling early. An entry with only .on_success fails, and so does one with
        // {.first = f, .refresh = true}.
        if (method.is_write() && (!on_error.refresh || on_error.first != nullptr)) return false;
    }
    return true;
}
// Stops the build when a write is added to the list and its constant above lacks kRefresh.
static_assert(every_write_refreshes(), "a write's error asks for the state again");

// Each row is a reply followed by its name. "fatal" is the only one with error handling: it locks
// the application, and link_ended comes last, so the locking is done before the link is dropped.
constexpr auto kNotificationReplies = std::to_array<ReplyEntry>({
    {{store_locked}, "locked"},
    {{workspace_changed}, "workspace-changed"},
    // The backend is gone: the application locks and the link ends.
    {{store_changed, {.locks = true, .last = link_ended}}, "fatal"},
});

// Compares whole names from front to back and returns null if none fits. The pointer leads into a
// constant table and stays valid for the whole run.
const ReplyEntry* find_in(std::span<const ReplyEntry> entries, std::string_view name) {
    for (const ReplyEntry& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace

std::span<const ReplyEntry> method_replies() { return kMethodReplies; }

std::span<const ReplyEntry> notification_replies() { return kNotificationReplies; }

// Methods are searched first, so a name present in both tables would give the method's entry. Null
// means the name is in neither, and the caller has to check for it.
const ReplyEntry* find_reply(std::string_view name) {
    if (const ReplyEntry* entry = find_in(kMethodReplies, name)) return entry;
    return find_in(kNotificationReplies, name);
}

// Returns a reference, so the fallback has to be static to outlive the call. Notifications are not
// searched: "locked" gets the default traits, just like an unknown name.
const FormTraits& form_traits(std::string_view method) {
    static constexpr FormTraits kNone{};
    const ReplyEntry* entry = find_in(kMethodReplies, method);
    return entry != nullptr ? entry->form : kNone;
}

// Empty for an unknown name as well as for a method without a preview; "preview-backup" gives
// PreviewKind::Backup.
std::optional<PreviewKind> preview_kind(std::string_view method) {
    const ReplyEntry* entry = find_in(kMethodReplies, method);
    return entry != nullptr ? entry->preview : std::nullopt;
}

// Looks only at the notification table: "locked" is true, while the method "lock" is false.
bool is_notification(std::string_view name) { return find_in(kNotificationReplies, name) != nullptr; }

}  // namespace trelvik
