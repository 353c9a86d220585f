/*
 * Reads the App's state and the frame's input and answers with plain values, leaving both
 * unchanged. The approval functions all start from pending_approvals, so they judge the same list.
 * choose_dialog combines that list with the open dialogs by a fixed precedence and reports a stale
 * pin through its result, because it holds the App as const and cannot drop the pin itself.
 */
#include "app/frame_decisions.hpp"

#include "app/app.hpp"
#include "model/json_helpers.hpp"
#include "platform/key_codes.hpp"

namespace trelvik {

namespace {

// Sort key of one approval; an empty optional marks a part that is absent or of the wrong type.
struct ApprovalKey {
    std::optional<std::int64_t> expires;
    std::optional<std::string> id;
};

ApprovalKey approval_key(const trelvik::Json& entry) {
    ApprovalKey key;
    const trelvik::Json& expires = json_member_or_null(entry, "expires");
    if (expires.is_number_integer()) {
        if (expires.is_number_unsigned()) {
            const auto value = expires.get<std::uint64_t>();
            // An unsigned value above INT64_MAX would not survive the cast, so expires stays
            // absent and the entry sorts before those that have one.
            if (value <= static_cast<std::uint64_t>(INT64_MAX)) key.expires = static_cast<std::int64_t>(value);
        } else {
            key.expires = expires.get<std::int64_t>();
        }
    }
    const trelvik::Json& id = json_member_or_null(entry, "id");
    if (id.is_string()) key.id = id.get<std::string>();
    return key;
}

// Absent parts sort first; ids byte by byte, a prefix first.
bool key_less(const ApprovalKey& a, const ApprovalKey& b) {
    // Comparing the optionals first means that two absent values count as equal and fall through
    // to the ids.
    if (a.expires != b.expires) {
        if (!a.expires) return true;
        if (!b.expires) return false;
        return *a.expires < *b.expires;
    }
    if (a.id == b.id) return false;
    if (!a.id) return true;
    if (!b.id) return false;
    return *a.id < *b.id;
}

// Counts repeats of a held key as well as the first press, unlike palette_shortcut, which tests
// for press alone.
bool key_event(const InputEvent& event, int key) {
    return event.kind == InputKind::Key && event.key == key &&
           (event.action == keys::press || event.action == keys::repeat);
}

}  // namespace

const trelvik::Json& pending_approvals(const App& app) {
    return json_member_or_null(json_member_or_null(app.status, "broker"), "pending");
}

std::optional<std::size_t> first_expiring_approval(const trelvik::Json& pending) {
    if (!pending.is_array() || pending.empty()) return std::nullopt;
    std::size_t best = 0;
    ApprovalKey best_key = approval_key(pending[0]);
    for (std::size_t i = 1; i < pending.size(); ++i) {
        ApprovalKey key = approval_key(pending[i]);
        // Strictly less keeps the earlier entry on a tie. With (expires 50, id "b"), (40, "z"),
        // (40, "a"), best moves from 0 to 1 on the smaller time, then to 2 on the smaller id.
        if (key_less(key, best_key)) {
            best = i;
            best_key = std::move(key);
        }
    }
    return best;
}

bool no_dialog_open(const App& app) { return !app.dialogs.modal_open() && !app.secrets.revealed.shown(); }

bool ai_request_pending(const App& app) {
    const trelvik::Json& pending = pending_approvals(app);
    return pending.is_array() && !pending.empty();
}

DialogChoice choose_dialog(const App& app) {
    DialogChoice choice;
    const trelvik::Json& pending = pending_approvals(app);
    const std::optional<std::size_t> first = first_expiring_approval(pending);
    // The pinned approval is searched by id because its index shifts as other entries come and go.
    // While listed it outranks an open form, so a newer or sooner expiring request cannot take its
    // place on screen.
    if (app.dialogs.shown_approval) {
        if (pending.is_array()) {
            for (std::size_t i = 0; i < pending.size(); ++i) {
                const trelvik::Json& id = json_member_or_null(pending[i], "id");
                if (id.is_string() && id.get_ref<const std::string&>() == *app.dialogs.shown_approval) {
                    choice.kind = DialogKind::PinnedApproval;
                    choice.approval = i;
                    return choice;
                }
            }
        }
        // Reached when the pinned id is gone or pending is not an array; the choice goes on, so
        // this same frame can still show another dialog.
        choice.unpin = true;
    }
    // The order of these tests is the precedence: an approval that is not pinned waits until
    // nothing else is open.
    if (app.dialogs.form.has_value()) choice.kind = DialogKind::Form;
    else if (app.dialogs.preview) choice.kind = DialogKind::Preview;
    else if (app.dialogs.host_key_scan) choice.kind = DialogKind::HostKey;
    else if (!app.secrets.revealed.text.empty()) choice.kind = DialogKind::Secret;
    else if (app.dialogs.output_dialog) choice.kind = DialogKind::Output;
    else if (first) choice.kind = DialogKind::Approval;
    // Set whenever approvals wait, even if kind is Form, so a reader must go by kind to know
    // whether the approval is shown.
    choice.approval = first;
    return choice;
}

bool palette_shortcut(const InputEvents& input) {
    for (const InputEvent& event : input) {
        if (event.kind == InputKind::Key && event.key == keys::key_p && event.action == keys::press &&
            (event.mods & keys::mod_control) && (event.mods & keys::mod_shift) && !(event.mods & keys::mod_alt))
            return true;
    }
    return false;
}

bool server_search_shortcut(const InputEvents& input, Page page) {
    const bool session_page = page == Page::SshConsole || page == Page::VncViewer;
    for (const InputEvent& event : input) {
        if (!key_event(event, keys::key_k) || !(event.mods & keys::mod_control)) continue;
        if (session_page && !(event.mods & keys::mod_shift)) continue;
        return true;
    }
    return false;
}

bool has_user_input(const InputEvents& input) {
    for (const InputEvent& event : input)
        if (event.kind != InputKind::Focus) return true;
    return false;
}

}  // namespace trelvik
