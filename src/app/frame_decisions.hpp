// The decisions of the per-frame update that do not draw: which AI approval
// expires first, which dialog the frame shows, and the keyboard shortcuts.
#pragma once

#include <optional>
#include <string>

#include "lib/json/json.hpp"

#include "model/pages.hpp"
#include "platform/input_events.hpp"

namespace trelvik {

struct App;

// Index of the entry of `pending` that expires first (smallest "expires", then
// smallest "id"; an absent part first; the earliest on a tie); none when empty.
std::optional<std::size_t> first_expiring_approval(const trelvik::Json& pending);

enum class DialogKind { None, PinnedApproval, Form, Preview, HostKey, Secret, Output, Approval };

// The one dialog of the frame. Also reports when the pinned approval is no
// longer listed (the frame then forgets it).
struct DialogChoice {
    DialogKind kind = DialogKind::None;
    std::optional<std::size_t> approval;  // index into status.broker.pending
    bool unpin = false;
};
DialogChoice choose_dialog(const App& app);

// status.broker.pending, null when absent.
const trelvik::Json& pending_approvals(const App& app);

// No form, preview, host key check, revealed secret or text output.
bool no_dialog_open(const App& app);
// status.broker.pending is an array with at least one element.
bool ai_request_pending(const App& app);

// Ctrl+Shift+P pressed (not repeated), Alt not held.
bool palette_shortcut(const InputEvents& input);
// Ctrl+K (with Shift on the SSH and VNC pages).
bool server_search_shortcut(const InputEvents& input, Page page);
// A key, text, pointer or scroll event.
bool has_user_input(const InputEvents& input);

}  // namespace trelvik
