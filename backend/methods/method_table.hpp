#pragma once
// The backend's side of the method table: each method of the wire's list
// (lib/wire/method_list.hpp, which says what access it needs) bound to its handler
// (handlers.hpp, by the method's identifier) and to the thread that answers it. A new
// method needs only its handler here, and its turn in method_table.cpp where it is
// not answered in turn.
#include <span>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend {

class MethodContext;

using HandlerFunction = Json (*)(MethodContext& ctx, const Json& args);

enum class Turn {
    // On the worker, one request after another.
    InTurn,
    // On the reader thread as soon as it arrives, while a long request runs: it uses
    // only what any thread may (backend.hpp) and never the store's document.
    AtOnce,
    // At once, and built while holding the output, so that what it reports cannot be
    // overtaken by a reply written after it (a status read before an unlock finished).
    AtOnceInOrder,
};

struct MethodBinding {
    std::string_view name;
    HandlerFunction handler;
    Turn turn = Turn::InTurn;
};

std::span<const MethodBinding> method_table() noexcept;
// Run after every request and tick: each drops what a method kept of a session that
// has ended.
std::span<void (*const)()> session_hooks() noexcept;

}  // namespace trelvik::backend
