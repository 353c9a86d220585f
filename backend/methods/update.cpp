// Updates: "check-update" reads the signed feed, "download-update" fetches the package
// it names and writes it only once its SHA-256 matches the signed manifest.
#include "backend/files/user_files.hpp"
#include "backend/methods/params.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_context.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/update/https_fetch.hpp"
#include "backend/update/update_feed.hpp"

namespace trelvik::backend {

namespace {

// Two separate caps: 1 MiB limits the feed fetch directly, while the 1 GiB package cap is compared
// with the size stated in the manifest.
constexpr std::uint64_t kMaxFeedBytes = 1024 * 1024;
constexpr std::uint64_t kMaxPackageBytes = 1024ull * 1024 * 1024;

// Both handlers get their manifest here. The key is checked before the fetch, so a setup without
// one fails with its own message and sends no request.
update::Manifest current_manifest(MethodContext& ctx) {
    const BackendConfig& config = ctx.backend().config();
    if (config.update_public_key.empty())
        throw MethodError(
            "Für die Update-Quelle ist kein Prüfschlüssel eingerichtet. Updates können nicht geprüft werden.");
    update::FetchOptions options;
    options.timeout = config.update_timeout;
    options.max_bytes = kMaxFeedBytes;
    options.ca_file = config.update_ca_file;
    auto feed = update::fetch_https(config.update_feed, options, ctx.stop_token());
    return update::verified_manifest(feed, config.update_public_key);
}

}  // namespace

namespace handlers {

// A missing feed, or one without a newer version, is an ordinary answer with available set to
// false. A missing key still ends in the MethodError from current_manifest.
Json check_update(MethodContext& ctx, const Json&) {
    if (ctx.backend().config().update_feed.empty())
        return Json{{"available", false},
                    {"message",
                     "Für diese Ausgabe ist keine Update-Quelle eingerichtet. Updates bitte von Hand installieren."}};
    update::Manifest m = current_manifest(ctx);
    if (!update::is_newer(m.version, update::kAppVersion))
        return Json{
            {"available", false},
            {"version", to_text(m.version)},
            {"message", "Trelvik Pro ist auf dem neuesten Stand (Version " + std::string(update::kAppVersion) + ")."}};
    return Json{{"available", true},
                {"version", to_text(m.version)},
                {"notes", to_text(m.notes)},
                {"fileName", to_text(m.file_name)},
                {"message", ""}};
}

Json download_update(MethodContext& ctx, const Json& args) {
    std::string path = params::path(args, "path");
    const BackendConfig& config = ctx.backend().config();
    if (config.update_feed.empty()) throw MethodError("Für diese Ausgabe ist keine Update-Quelle eingerichtet.");
    // The manifest is read and checked again: only what the signature covers now counts.
    update::Manifest m = current_manifest(ctx);
    if (!update::is_newer(m.version, update::kAppVersion))
        throw MethodError("Es gibt kein neueres Update. Trelvik Pro ist auf dem neuesten Stand.");
    // Has to stand before the fetch, because the manifest's size becomes the download limit below:
    // a 300 MiB package is fetched with a 300 MiB limit, one of 2 GiB is refused here.
    if (m.size > kMaxPackageBytes) throw MethodError("Das Update-Paket ist zu groß.");
    update::FetchOptions options;
    // The package gets ten times the feed's timeout, so 30 seconds configured become 300.
    options.timeout = config.update_timeout * 10;
    options.max_bytes = m.size;
    options.ca_file = config.update_ca_file;
    auto package = update::fetch_https(m.url, options, ctx.stop_token());
    update::check_package(m, package);
    // Last point at which a stop request prevents the write. Checking the package before this
    // keeps a mismatching one from reaching the path.
    ctx.throw_if_stopped();
    write_user_file(path, package, 0644);
    return Json{{"message", "Update-Paket " + m.version + " geprüft und gespeichert: " + path}};
}

}  // namespace handlers

}  // namespace trelvik::backend
