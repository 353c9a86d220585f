// Full backups and restore: "backup", the previews of a backup and of the previous
// version, "restore-backup", the automatic backups' "retry-backup", and the
// unencrypted recovery inventory.
#include <openssl/rand.h>

#include "backend/backup/automatic.hpp"
#include "backend/backup/backup_format.hpp"
#include "backend/backup/inventory.hpp"
#include "backend/backup/preview.hpp"
#include "backend/files/passphrase_files.hpp"
#include "backend/files/user_files.hpp"
#include "backend/methods/params.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_context.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "lib/json/utf8.hpp"

namespace trelvik::backend {

namespace {

// A backup holds attachments; this keeps a damaged or foreign file from filling memory.
constexpr std::size_t kMaxBackupBytes = 1024u * 1024 * 1024;
// How long a preview can still be restored.
constexpr auto kPreviewLifetime = std::chrono::minutes(30);

void require_own_context(const Json& args) {
    const Json* context = member(args, "backupContext");
    bool ours = context == nullptr || context->is_null() ||
                (context->is_string() && (context->get_ref<const JsonText&>().empty() ||
                                          context->get_ref<const JsonText&>() == to_text(kLocalContextId)));
    if (!ours)
        throw MethodError("Die Sicherung gehört zu einem anderen Arbeitsbereich. Bitte das Formular erneut öffnen.");
}

Json new_preview_id() {
    unsigned char r[12];
    if (RAND_bytes(r, sizeof r) != 1) throw MethodError("Zufallsquelle nicht verfügbar.");
    static const char* hex = "0123456789abcdef";
    std::string id = "restore-";
    for (unsigned char b : r) {
        id.push_back(hex[b >> 4]);
        id.push_back(hex[b & 15]);
    }
    return to_text(id);
}

// Keeps the document for "restore-backup" and answers with its preview.
Json remember_preview(MethodContext& ctx, Json document) {
    Backend& backend = ctx.backend();
    Json id = new_preview_id();
    const Json* current = backend.store().unlocked() ? &backend.store().doc() : nullptr;
    Json preview = backup::preview_of(id, document, current);
    backend.backups().pending = backup::PendingRestore{
        id, std::move(document), std::chrono::steady_clock::now() + kPreviewLifetime, ctx.stop_token()};
    return preview;
}

Json read_backup_document(const std::string& path, std::string_view password) {
    // The header first: a file that is no backup, or that asks for more scrypt work than
    // ours ever do, is refused before it is read whole and before any key is derived.
    backup::check_header(read_user_file_head(path, age::kMaxPassphraseHeaderBytes));
    secure::SecureBytes file = read_user_file(path, kMaxBackupBytes);
    secure::SecureBytes plaintext;
    switch (open_passphrase_file(file, password, backup::kMaxWorkFactor, kMaxBackupBytes, plaintext)) {
        case age::Error::None: break;
        case age::Error::NoMatch: throw MethodError("Die Passphrase der Sicherung ist falsch.");
        case age::Error::Payload:
            throw MethodError("Die Sicherung ist unvollständig oder beschädigt. Der Tresor wurde nicht verändert.");
        case age::Error::TooLarge: throw MethodError("Die Sicherung ist zu groß, um sie zu öffnen.");
        case age::Error::InvalidStanza:
            throw MethodError(
                "Die Sicherung ist beschädigt oder verlangt einen zu hohen Arbeitsfaktor. Der Tresor wurde nicht "
                "verändert.");
        default:
            throw MethodError(
                "Die Datei ist keine verschlüsselte Sicherung von Trelvik Pro. Der Tresor wurde nicht verändert.");
    }
    secure::SecureBytes().swap(file);
    if (auto doc = backup::read_payload(plaintext)) return std::move(*doc);
    // Not our envelope: a backup of the older kind is the same age file around the bare
    // document, so the bytes decrypted here serve it too (one key derivation per file).
    return backup::read_legacy_payload(plaintext);
}

}  // namespace

namespace handlers {

Json backup(MethodContext& ctx, const Json& args) {
    require_own_context(args);
    std::string path = params::path(args, "path");
    auto password = params::text(args, "password");
    backup::write_backup(ctx.backend(), path, password, ctx.stop_token());
    return nullptr;
}

Json preview_backup(MethodContext& ctx, const Json& args) {
    std::string path = params::path(args, "path");
    auto password = params::text(args, "password");
    if (password.empty()) throw MethodError("Bitte die Passphrase der Sicherung eingeben.");
    Json doc = read_backup_document(path, password);
    return remember_preview(ctx, backup::restored_document(std::move(doc), backup::Source::Backup));
}

Json preview_previous(MethodContext& ctx, const Json& args) {
    auto password = params::text(args, "password");
    if (password.empty()) throw MethodError("Bitte die Master-Passphrase dieses Stands eingeben.");
    Json doc = ctx.backend().store().open_previous(password);
    return remember_preview(ctx, backup::restored_document(std::move(doc), backup::Source::Previous));
}

Json restore_backup(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    auto password = params::text(args, "password");
    params::require_confirmed(args);
    auto scalars = json::count_scalars(password);
    if (!scalars || *scalars < 12 || *scalars > 1024)
        throw MethodError("Die Master-Passphrase muss 12 bis 1.024 Zeichen lang sein.");
    Backend& backend = ctx.backend();
    auto& pending = backend.backups().pending;
    if (!pending || pending->id != id || std::chrono::steady_clock::now() > pending->expires ||
        pending->session.stop_requested())
        throw MethodError("Die Vorschau ist nicht mehr gültig. Bitte die Sicherung erneut öffnen und prüfen.");
    // The replaced store's session ends with it; that is this request's own doing.
    ctx.ends_session();
    backend.store().restore(pending->document, password);
    pending.reset();
    backend.lock_store(false);
    return nullptr;
}

Json retry_backup(MethodContext& ctx, const Json&) {
    backup::run_backup_now(ctx.backend(), ctx.stop_token());
    return nullptr;
}

Json export_inventory(MethodContext& ctx, const Json& args) {
    std::string path = params::path(args, "path");
    params::require_confirmed(args);
    JsonText text = dump(backup::recovery_inventory(ctx.doc(), backup::display_time(ctx.backend().now())));
    text.push_back('\n');
    ctx.throw_if_stopped();
    // Addresses and user names only, but nobody else needs to read them.
    write_user_file(path, secure::as_bytes(std::string_view(text.data(), text.size())), 0600);
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
