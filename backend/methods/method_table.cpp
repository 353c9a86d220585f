#include "backend/methods/method_table.hpp"

#include <array>

#include "backend/methods/handlers.hpp"
#include "lib/wire/methods.hpp"

namespace trelvik::backend {

namespace {

// How a method is answered; every method not named here is answered in turn.
template <wire::Method>
constexpr Turn kTurn = Turn::InTurn;
// The status poll and the lock answer while a long request runs, and input then
// still counts against the idle lock.
template <>
constexpr Turn kTurn<wire::Method::status> = Turn::AtOnceInOrder;
template <>
constexpr Turn kTurn<wire::Method::lock> = Turn::AtOnce;
template <>
constexpr Turn kTurn<wire::Method::activity> = Turn::AtOnce;

// Indexed by wire::Method, like the wire's table.
constexpr auto kMethodTable = std::to_array<MethodBinding>({
#define TRELVIK_METHOD(id, name, ...) {name, handlers::id, kTurn<wire::Method::id>},
#include "lib/wire/method_list.hpp"
#undef TRELVIK_METHOD
});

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
