#pragma once
// The line protocol between the application and its backend: its limits and the
// methods it has. Both sides read them from here, so they cannot drift apart.
#include <array>
#include <cstddef>
#include <string_view>

namespace trelvik::wire {

// A line holds at most this many bytes, its LF included, in both directions.
inline constexpr std::size_t kMaxLineBytes = 56'000'000;
// Arrays and objects nest at most this deep in one line.
inline constexpr std::size_t kMaxDepth = 128;

enum class MethodKind {
    Read,   // changes nothing in the store, or changes it outside the write check
    Write,  // changes the store: carries "contextId" and "baseRevision" and is refused on a stale revision
};

struct MethodInfo {
    std::string_view name;
    MethodKind kind;
    // Answers while the store is locked: the status poll, unlocking, locking and the
    // backup steps the lock screen offers.
    bool while_locked;
    // Sent by the application on its own (the polls and the live sessions' traffic), not
    // on the user's behalf: the status bar does not show it as a request under way.
    bool background = false;
    constexpr bool is_write() const { return kind == MethodKind::Write; }
};

// One row per method; a new method is a new row here and, at the same place, a row
// with its handler in each side's table (the application's reply table and the
// backend's method table), which their compilers hold to this order.
inline constexpr auto kMethods = std::to_array<MethodInfo>({
    {"status", MethodKind::Read, true, true},
    {"snapshot", MethodKind::Read, false},
    {"unlock", MethodKind::Read, true},
    {"lock", MethodKind::Read, true},
    {"activity", MethodKind::Read, false, true},
    {"save-server", MethodKind::Write, false},
    {"archive-server", MethodKind::Write, false},
    {"favorite", MethodKind::Write, false},
    {"save-vnc-profile", MethodKind::Write, false},
    {"import-ssh", MethodKind::Write, false},
    {"apply-import", MethodKind::Write, false},
    {"preview-import", MethodKind::Read, false},
    {"export-server", MethodKind::Read, false},
    {"host-scan", MethodKind::Read, false},
    {"host-confirm", MethodKind::Read, false},
    {"ssh-test", MethodKind::Read, false},
    {"ssh-open", MethodKind::Read, false},
    {"ssh-io", MethodKind::Read, false, true},
    {"ssh-resize", MethodKind::Read, false, true},
    {"vnc-open", MethodKind::Read, false},
    {"vnc-io", MethodKind::Read, false, true},
    {"remote-close", MethodKind::Read, false},
    {"save-template", MethodKind::Write, false},
    {"delete-template", MethodKind::Write, false},
    {"save-credential", MethodKind::Write, false},
    {"delete-credential", MethodKind::Write, false},
    {"reveal-credential", MethodKind::Read, false},
    {"generate-password", MethodKind::Read, false},
    {"save-key", MethodKind::Write, false},
    {"generate-key", MethodKind::Write, false},
    {"import-key", MethodKind::Write, false},
    {"delete-key", MethodKind::Write, false},
    {"rotate-key", MethodKind::Write, false},
    {"archive-key", MethodKind::Write, false},
    {"assign-key", MethodKind::Write, false},
    {"export-public", MethodKind::Read, false},
    {"export-key", MethodKind::Read, false},
    {"export-private-key", MethodKind::Read, false},
    {"save-note", MethodKind::Write, false},
    {"archive-note", MethodKind::Write, false},
    {"attach", MethodKind::Write, false},
    {"remove-attachment", MethodKind::Write, false},
    {"export-attachment", MethodKind::Read, false},
    {"save-repository", MethodKind::Write, false},
    {"remove-repository", MethodKind::Write, false},
    {"save-reminder", MethodKind::Write, false},
    {"complete-reminder", MethodKind::Write, false},
    {"delete-reminder", MethodKind::Write, false},
    {"backup", MethodKind::Read, false},
    {"preview-backup", MethodKind::Read, true},
    {"preview-previous", MethodKind::Read, true},
    {"restore-backup", MethodKind::Read, true},
    {"retry-backup", MethodKind::Read, false},
    {"export-inventory", MethodKind::Read, false},
    {"save-settings", MethodKind::Read, false},
    {"change-password", MethodKind::Read, false},
    {"check-update", MethodKind::Read, false},
    {"download-update", MethodKind::Read, false},
    {"grant", MethodKind::Read, false},
    {"grant-catalog", MethodKind::Read, false},
    {"approve", MethodKind::Read, false},
    {"approval-preview", MethodKind::Read, false},
    {"revoke", MethodKind::Read, false},
    {"mcp-test", MethodKind::Read, false},
    {"export-audit", MethodKind::Read, false},
    {"team-select", MethodKind::Read, false},
    {"team-prepare", MethodKind::Read, false},
    {"team-create", MethodKind::Read, false},
    {"team-join", MethodKind::Read, false},
    {"team-preview-invitation", MethodKind::Read, false},
    {"team-preview-inventory", MethodKind::Read, false},
    {"team-invite", MethodKind::Write, false},
    {"team-invitation-code", MethodKind::Read, false},
    {"team-cancel-invitation", MethodKind::Write, false},
    {"team-revoke-member", MethodKind::Write, false},
    {"team-remove", MethodKind::Read, false},
    {"team-refresh", MethodKind::Read, false},
    {"team-retry", MethodKind::Read, false},
    {"team-compare", MethodKind::Read, false},
    {"team-comparison-page", MethodKind::Read, false},
    {"team-comparison-value", MethodKind::Read, false},
    {"team-comparison-choices", MethodKind::Read, false},
    {"team-resolve", MethodKind::Read, false},
    {"team-discard", MethodKind::Read, false},
    {"team-edit-begin", MethodKind::Read, false},
    {"team-edit-end", MethodKind::Read, false},
});

// The notifications the backend sends unasked (a line with "notification" and no id).
inline constexpr std::array<std::string_view, 2> kNotifications = {"locked", "workspace-changed"};

constexpr bool is_notification_name(std::string_view name) {
    for (std::string_view notification : kNotifications)
        if (notification == name) return true;
    return false;
}

// nullptr for a name the protocol does not have.
constexpr const MethodInfo* find_method(std::string_view name) {
    for (const auto& method : kMethods)
        if (method.name == name) return &method;
    return nullptr;
}

constexpr bool is_write_method(std::string_view name) {
    const MethodInfo* method = find_method(name);
    return method != nullptr && method->is_write();
}

constexpr bool answers_while_locked(std::string_view name) {
    const MethodInfo* method = find_method(name);
    return method != nullptr && method->while_locked;
}

namespace detail {
constexpr bool names_unique() {
    for (std::size_t i = 0; i < kMethods.size(); ++i)
        for (std::size_t j = i + 1; j < kMethods.size(); ++j)
            if (kMethods[i].name == kMethods[j].name) return false;
    return true;
}
}  // namespace detail
static_assert(detail::names_unique(), "a method is listed twice");

}  // namespace trelvik::wire
