// The store's lock and unlock, the status and the whole state, and the master
// passphrase.
#include "backend/methods/params.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_context.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "lib/json/utf8.hpp"

namespace trelvik::backend {

namespace {

// Counts Unicode characters, not bytes: twelve "ü" pass although they take 24 bytes. Text for
// which no count comes back is refused with the same message.
void require_new_passphrase(std::string_view passphrase) {
    auto scalars = json::count_scalars(passphrase);
    if (!scalars || *scalars < 12 || *scalars > 1024)
        throw MethodError("Die Master-Passphrase muss 12 bis 1.024 Zeichen lang sein.");
}

}  // namespace

namespace handlers {

Json status(MethodContext& ctx, const Json&) { return ctx.backend().status(); }

// The reply itself is null; the state travels through set_result_state.
Json snapshot(MethodContext& ctx, const Json&) {
    ctx.set_result_state();
    return nullptr;
}

Json unlock(MethodContext& ctx, const Json& args) {
    auto password = params::text(args, "password");
    Store& store = ctx.backend().store();
    // Only a new store enforces the length rule. An existing passphrase just has to be non-empty,
    // since the store itself decides whether it fits.
    if (params::flag(args, "create")) {
        require_new_passphrase(password);
        store.create(password, ctx.stop_token());
    } else {
        if (password.empty()) throw MethodError("Bitte die Master-Passphrase eingeben.");
        store.unlock(password, ctx.stop_token());
    }
    // Reached only after success, because a failed create or unlock throws before it.
    ctx.backend().note_activity();
    ctx.set_result_state();
    return nullptr;
}

Json lock(MethodContext& ctx, const Json&) {
    ctx.backend().lock_now(false);
    return nullptr;
}

Json activity(MethodContext& ctx, const Json&) {
    ctx.backend().note_activity();
    return nullptr;
}

Json change_password(MethodContext& ctx, const Json& args) {
    auto current = params::text(args, "current");
    auto next = params::text(args, "password");
    if (current.empty()) throw MethodError("Bitte die aktuelle Master-Passphrase eingeben.");
    // The new passphrase is checked before the store is asked to do anything, so a bad choice
    // leaves the current one in force.
    require_new_passphrase(next);
    ctx.backend().store().change_passphrase(current, next, ctx.stop_token());
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
