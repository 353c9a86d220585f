// The workspace settings: the idle lock and the plan of automatic backups.
#include "backend/methods/params.hpp"
#include "backend/service/method_context.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace handlers {

Json save_settings(MethodContext& ctx, const Json& args) {
    // The plan form sends the context id as text ("" without one), the lock time form
    // the raw value (null without one); both must name the open store.
    const Json* context = member(args, "backupContext");
    bool ours = context == nullptr || context->is_null() ||
                (context->is_string() && (context->get_ref<const JsonText&>().empty() ||
                                          context->get_ref<const JsonText&>() == to_text(kLocalContextId)));
    if (!ours)
        throw MethodError(
            "Die Einstellungen gehören zu einem anderen Arbeitsbereich. Bitte das Formular erneut öffnen.");
    const Json& in = params::object(args, "settings");

    Json next = ctx.doc().at("settings");
    if (member(in, "idleMinutes"))
        next["idleMinutes"] = params::integer(in, "idleMinutes", 1, 60, "Sperrzeit in Minuten");
    if (member(in, "backupDirectory")) {
        auto dir = params::text(in, "backupDirectory");
        if (!dir.empty() && dir.front() != '/')
            throw MethodError("Bitte einen Sicherungsordner mit vollständigem Pfad wählen.");
        next["backupDirectory"] = to_text(dir);
    }
    if (member(in, "backupPassphrase")) {
        auto pass = params::text(in, "backupPassphrase");
        if (!pass.empty()) next["backupPassphrase"] = to_text(pass);  // "" keeps the stored one
    }
    if (member(in, "backupHours"))
        next["backupHours"] = params::integer(in, "backupHours", 1, 8760, "Sicherungsabstand in Stunden");
    if (member(in, "backupRetention"))
        next["backupRetention"] = params::integer(in, "backupRetention", 1, 1000, "Anzahl aufbewahrter Sicherungen");
    auto dir = text_member(next, "backupDirectory");
    auto pass = text_member(next, "backupPassphrase");
    if (dir && !dir->empty() && (!pass || pass->empty()))
        throw MethodError("Für automatische Sicherungen bitte eine Sicherungs-Passphrase eingeben.");

    ctx.replace_section("settings", std::move(next));
    ctx.touch("settings");
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
