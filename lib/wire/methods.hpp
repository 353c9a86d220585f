#pragma once
// The line protocol between the application and its backend: its limits and the
// methods it has (their list: method_list.hpp). Both sides read them from here, so
// they cannot drift apart.
#include <array>
#include <cstddef>
#include <cstdint>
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

// The flags of a row of the list (method_list.hpp).
inline constexpr unsigned kWhileLocked = 1;
inline constexpr unsigned kBackground = 2;

// Every method by its identifier, in the list's order.
enum class Method : std::uint8_t {
#define TRELVIK_METHOD(id, ...) id,
#include "lib/wire/method_list.hpp"
#undef TRELVIK_METHOD
};

struct MethodInfo {
    Method id;
    std::string_view name;
    MethodKind kind;
    // Answers while the store is locked: the status poll, unlocking, locking and the
    // backup steps the lock screen offers.
    bool while_locked;
    // Sent by the application on its own (the polls and the live sessions' traffic), not
    // on the user's behalf: the status bar does not show it as a request under way.
    bool background;
    constexpr bool is_write() const { return kind == MethodKind::Write; }
};

namespace detail {
template <typename... Flags>
constexpr MethodInfo method_info(Method id, std::string_view name, MethodKind kind, Flags... flags) {
    const unsigned set = (0u | ... | flags);
    return {id, name, kind, (set & kWhileLocked) != 0, (set & kBackground) != 0};
}
}  // namespace detail

// Indexed by Method.
inline constexpr auto kMethods = std::to_array<MethodInfo>({
#define TRELVIK_METHOD(id, name, kind, ...) \
    detail::method_info(Method::id, name, MethodKind::kind __VA_OPT__(, ) __VA_ARGS__),
#include "lib/wire/method_list.hpp"
#undef TRELVIK_METHOD
});

constexpr const MethodInfo& method_info(Method method) { return kMethods[static_cast<std::size_t>(method)]; }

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
constexpr bool identifiers_follow_names() {
    constexpr std::string_view identifiers[] = {
#define TRELVIK_METHOD(id, ...) #id,
#include "lib/wire/method_list.hpp"
#undef TRELVIK_METHOD
    };
    for (const MethodInfo& method : kMethods) {
        const std::string_view id = identifiers[static_cast<std::size_t>(method.id)];
        if (id.size() != method.name.size()) return false;
        for (std::size_t i = 0; i < id.size(); ++i)
            if (id[i] != (method.name[i] == '-' ? '_' : method.name[i])) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::names_unique(), "a method is listed twice");
// A reader of the code finds a method's handlers by its name.
static_assert(detail::identifiers_follow_names(), "a method's identifier is its name with '_' for '-'");

}  // namespace trelvik::wire
