// Server packages: exporting a server, and importing a server or key package in two
// steps. "preview-import" opens the package and keeps it, until the next preview or
// lock, for the "apply-import" that names its preview id.
#include <optional>
#include <stop_token>

#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/packages/import_plan.hpp"
#include "backend/packages/package.hpp"
#include "backend/packages/package_file.hpp"
#include "backend/records/records.hpp"
#include "backend/service/backend.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace {

struct PendingImport {
    Json id;
    Json package;
    std::int64_t revision = 0;           // of the document the preview was computed on
    std::vector<Json> existing_servers;  // the package servers the store held then
    std::stop_token session;             // stops with the session's lock
};

std::optional<PendingImport>& pending() {
    static std::optional<PendingImport> slot;
    return slot;
}

constexpr const char* kPreviewGone = "Diese Paketvorschau gilt nicht mehr. Bitte das Paket erneut öffnen.";
constexpr const char* kStoreChanged =
    "Der Bestand hat sich seit der Vorschau geändert. Bitte das Paket erneut öffnen und die Vorschau prüfen.";

}  // namespace

namespace handlers {

Json export_server(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    lookup::existing(ctx, "servers", id);
    std::string path = params::path(args, "path");
    auto password = params::text(args, "password");
    packages::check_package_passphrase(password);
    Json package = packages::server_package(ctx.doc(), {id}, params::flag(args, "private"));
    packages::write_package(path, package, password, ctx.backend().config().store.scrypt_log_n, ctx.stop_token());
    return nullptr;
}

Json preview_import(MethodContext& ctx, const Json& args) {
    std::string path = params::path(args, "path");
    Json package = packages::open_package(path, params::text(args, "password"));
    Json preview = packages::import_preview(ctx.doc(), package);
    PendingImport next{to_text(new_record_id()), std::move(package), document_revision(ctx.doc()), {}};
    next.existing_servers = packages::existing_server_ids(ctx.doc(), next.package);
    next.session = ctx.stop_token();
    preview["id"] = next.id;
    pending() = std::move(next);
    return preview;
}

Json apply_import(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    auto mode_text = params::one_of(args, "mode", {"copy", "skip", "replace"});
    auto mode = mode_text == "copy"   ? packages::ImportMode::Copy
                : mode_text == "skip" ? packages::ImportMode::Skip
                                      : packages::ImportMode::Replace;
    auto credentials = packages::CredentialMode::Keep;
    if (mode == packages::ImportMode::Replace) {
        params::require_confirmed(args);
        if (!params::text_or_empty(args, "credentialMode").empty() &&
            params::one_of(args, "credentialMode", {"keep", "replace"}) == "replace")
            credentials = packages::CredentialMode::Replace;
    }
    auto& slot = pending();
    if (!slot || slot->id != id || slot->session.stop_requested()) throw MethodError(kPreviewGone);

    // The preview told the user which servers exist and what replacing them means; the
    // import does just that, or nothing.
    if (packages::existing_server_ids(ctx.doc(), slot->package) != slot->existing_servers)
        throw MethodError(kStoreChanged);
    if (mode == packages::ImportMode::Replace)
        for (const auto& server_id : slot->existing_servers) {
            std::string key = record_key("server", server_id);
            if (record_revision(ctx.doc(), key) > slot->revision) throw MethodError(kStoreChanged);
            ctx.check_fresh(key);
        }

    auto outcome = packages::apply_import(ctx.rewrite_whole(MethodContext::WholeRewrite::PackageImport), slot->package,
                                          mode, credentials, ctx.today());
    for (auto& key : outcome.touched) ctx.touch(std::move(key));
    slot.reset();
    return Json{{"added", outcome.added}, {"replaced", outcome.replaced}, {"skipped", outcome.skipped}};
}

// A preview holds the package's content, secrets included: it ends with the session.
void end_package_preview() {
    if (pending() && pending()->session.stop_requested()) pending().reset();
}

}  // namespace handlers

}  // namespace trelvik::backend
