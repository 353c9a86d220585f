// SSH keys: generate, import, edit, archive, rotate, remove, assign to a server's SSH
// access or a Git repository, and export the public half. The private half stays in
// the store ("privateKeys"), never in the state the application reads.
#include <filesystem>

#include "backend/files/user_files.hpp"
#include "backend/keys/ssh_key.hpp"
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/packages/package.hpp"
#include "backend/packages/package_file.hpp"
#include "backend/records/records.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "backend/service/backend.hpp"
#include "lib/base64/base64.hpp"
#include "lib/openssh/export.hpp"
#include "lib/openssh/private_key.hpp"

namespace trelvik::backend {

namespace {

constexpr std::size_t kMaxKeyFileBytes = 1024 * 1024;
constexpr std::string_view kAssignmentChanged =
    "Die Schlüsselzuordnung wurde inzwischen geändert. Bitte das Formular erneut öffnen.";

// A missing or empty type means Ed25519, so callers that offer no choice still get a key. Other
// unknown names are refused rather than mapped to the default.
KeyAlgorithm algorithm_of(const Json& args) {
    auto type = params::text_or_empty(args, "type");
    if (type.empty() || type == "ed25519") return KeyAlgorithm::Ed25519;
    if (type == "rsa") return KeyAlgorithm::Rsa;
    if (type == "ecdsa") return KeyAlgorithm::Ecdsa;
    throw MethodError("Unbekannter Schlüsseltyp. Möglich sind ed25519, rsa und ecdsa.");
}

// Maps a stored SSH type name back to what generate_ssh_key takes: "ecdsa-sha2-nistp256" gives
// Ecdsa. Only the family survives, not the curve or the RSA size, and anything else, including an
// empty type, gives Ed25519.
KeyAlgorithm algorithm_of_type(std::string_view type) {
    if (type == "ssh-rsa") return KeyAlgorithm::Rsa;
    if (type.starts_with("ecdsa-")) return KeyAlgorithm::Ecdsa;
    return KeyAlgorithm::Ed25519;
}

// The key's target: a server's SSH access (repository "" ) or one of its repositories.
struct Target {
    // Ids are kept instead of pointers, so a Target stays usable while the document changes
    // between the check and the assignment.
    Json server_id;
    Json repository_id;  // "" for the SSH access
    std::string record_key;
};

// Builds a Target only for something that exists: either lookup throws when the server or
// repository is gone. The record key names the repository itself when there is one, so freshness
// is checked and recorded for the repository and not for its server.
Target target_of(const MethodContext& ctx, std::string_view server_id, std::string_view repository_id) {
    Target t{to_text(server_id), to_text(repository_id), {}};
    lookup::existing(ctx, "servers", t.server_id);
    if (repository_id.empty()) {
        t.record_key = record_key("server", t.server_id);
    } else {
        lookup::nested(ctx, t.server_id, "repositories", t.repository_id);
        t.record_key = record_key("repository", t.repository_id);
    }
    return t;
}

const Json& target_record(const MethodContext& ctx, const Target& t) {
    if (t.repository_id.get_ref<const JsonText&>().empty()) return lookup::existing(ctx, "servers", t.server_id);
    return lookup::nested(ctx, t.server_id, "repositories", t.repository_id);
}

// Repositories live inside their server's record, so the server is what gets opened for change,
// even when only a repository's key is set.
Json& target_for_change(MethodContext& ctx, const Target& t) {
    Json& server = ctx.change_record("servers", t.server_id);
    if (t.repository_id.get_ref<const JsonText&>().empty()) return server;
    // Dereferenced without a check because target_of has already found this repository; call it
    // only with a Target built there in the same request.
    return *find_record(server["repositories"], t.repository_id);
}

// A record without a key and one whose keyId is "" both give "", so forms can send an empty
// expectedKeyId for either.
std::string current_key_id(const Json& record) { return std::string(text_member(record, "keyId").value_or("")); }

// With a scope server the new key becomes its SSH key, if the form's view of the
// server's key is still true.
std::optional<Target> scope_target(MethodContext& ctx, const Json& args) {
    auto server_id = params::text_or_empty(args, "serverId");
    // Without a server the key is merely stored, and neither a confirmation nor expectedKeyId is
    // asked for.
    if (server_id.empty()) return std::nullopt;
    params::require_confirmed(args);
    Target t = target_of(ctx, server_id, "");
    ctx.check_fresh(t.record_key);
    // Compares the key the form showed with the one stored now. If the form saw A and the server
    // has since been given B, the request stops here instead of silently replacing B.
    if (current_key_id(target_record(ctx, t)) != params::text(args, "expectedKeyId"))
        throw MethodError(std::string(kAssignmentChanged));
    return t;
}

// Stores a key in two places under one new id: the public facts in "keys", the private half in
// "privateKeys". With a target, the key is also assigned there in the same request. The caller
// must have checked the target with scope_target, since nothing is compared again here. Returns
// the new id, which rotate_key needs for reassigning.
Json add_key(MethodContext& ctx, std::string_view name, std::string_view purpose, const SshKeyMaterial& material,
             const std::optional<Target>& assign_to) {
    Json id = to_text(new_record_id());
    std::string type = key_type_of(material.public_blob);
    Json key = {{"id", id},
                {"name", to_text(name)},
                {"purpose", to_text(purpose)},
                {"type", to_text(type)},
                {"fingerprint", to_text(key_fingerprint(material.public_blob))},
                {"publicKey", to_text(public_key_line(material.public_blob, name))},
                {"archived", false},
                {"created", to_text(ctx.today())}};
    ctx.add("keys", std::move(key));
    auto record = base64::encode_secure(material.record);
    // Both values are base64 because JSON text cannot hold raw key bytes; export_private_key
    // decodes the same two members. The private record is encoded with the secure variant, the
    // public blob with the plain one.
    ctx.put("privateKeys", id.get_ref<const JsonText&>(),
            Json{{"publicBlob", to_text(base64::encode(material.public_blob))}, {"record", to_text(record.view())}});
    ctx.touch(record_key("key", id));
    if (assign_to) {
        target_for_change(ctx, *assign_to)["keyId"] = id;
        ctx.touch(assign_to->record_key);
    }
    return id;
}

// Points every server and repository that uses `from` at `to` ("" releases them).
void reassign_all(MethodContext& ctx, const Json& from, const Json& to) {
    auto uses = [&](const Json& record) {
        const Json* key = member(record, "keyId");
        return key != nullptr && *key == from;
    };
    // A server is also selected when only one of its repositories uses the key, since those
    // records can be changed only through the server.
    auto server_uses = [&](const Json& server) {
        if (uses(server)) return true;
        for (const auto& repo : array_member(server, "repositories"))
            if (uses(repo)) return true;
        return false;
    };
    for (Json* found : ctx.change_where("servers", server_uses)) {
        Json& server = *found;
        // Only records that really change are touched. If a server uses B and one of its two
        // repositories uses A, replacing A touches that repository and leaves the server's own key
        // and mark alone.
        if (uses(server)) {
            server["keyId"] = to;
            ctx.touch(record_key("server", server["id"]));
        }
        if (server.contains("repositories") && server["repositories"].is_array()) {
            for (auto& repo : server["repositories"]) {
                if (uses(repo)) {
                    repo["keyId"] = to;
                    ctx.touch(record_key("repository", repo["id"]));
                }
            }
        }
    }
}

}  // namespace

namespace handlers {

Json generate_key(MethodContext& ctx, const Json& args) {
    auto name = params::nonblank(args, "name", "einen Schlüsselnamen");
    KeyAlgorithm algorithm = algorithm_of(args);
    // The target is checked before the key is generated, so an outdated form fails before that
    // work is done.
    auto target = scope_target(ctx, args);
    add_key(ctx, name, params::text_or_empty(args, "purpose"), generate_ssh_key(algorithm), target);
    return nullptr;
}

Json import_key(MethodContext& ctx, const Json& args) {
    std::string path = params::path(args, "path");
    auto password = params::text_or_empty(args, "password");
    auto name_param = params::text_or_empty(args, "name");
    auto target = scope_target(ctx, args);
    secure::SecureBytes file = read_user_file(path, kMaxKeyFileBytes);
    std::string error;
    auto material = import_ssh_key(secure::as_text(file), password, error, ctx.stop_token());
    // Must come before the check of material: a stopped import may have no result either, and
    // would otherwise be reported as a bad key file.
    ctx.throw_if_stopped();
    if (!material) throw MethodError(error);
    // Duplicates are recognised by fingerprint, not by name or path, so the same key in another
    // file or with another password is still found. Archived keys count too.
    std::string fingerprint = key_fingerprint(material->public_blob);
    for (const auto& key : ctx.doc().at("keys"))
        if (text_member(key, "fingerprint").value_or("") == fingerprint)
            throw MethodError(
                "Dieser Schlüssel ist bereits vorhanden: " + std::string(text_member(key, "name").value_or("")) + ".");
    std::string name(name_param);
    // A name that is empty or only blanks and tabs falls back to the file name:
    // "/home/u/.ssh/id_rsa" becomes "id_rsa".
    if (name.find_first_not_of(" \t") == std::string::npos) name = std::filesystem::path(path).filename().string();
    add_key(ctx, name, params::text_or_empty(args, "purpose"), *material, target);
    return nullptr;
}

Json save_key(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    auto name = params::nonblank(args, "name", "einen Schlüsselnamen");
    auto purpose = params::text_or_empty(args, "purpose");
    Json& key = lookup::for_change(ctx, "keys", "key", id);
    key["name"] = to_text(name);
    key["purpose"] = to_text(purpose);
    ctx.touch(record_key("key", id));
    return nullptr;
}

Json archive_key(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    Json& key = lookup::for_change(ctx, "keys", "key", id);
    // A toggle: the same request archives a key and brings it back. Servers and repositories that
    // use the key keep it; archiving only stops new assignments in assign_key.
    key["archived"] = !is_true(key, "archived");
    ctx.touch(record_key("key", id));
    return nullptr;
}

Json delete_key(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    params::require_confirmed(args);
    // Called for its checks alone: it throws if the key is gone or the caller's view of it is
    // outdated, before anything is dropped.
    lookup::for_change(ctx, "keys", "key", id);
    ctx.drop("keys", id);
    if (id.is_string()) ctx.drop("privateKeys", id.get_ref<const JsonText&>());
    ctx.touch(record_key("key", id));
    // Releases every use, so no server or repository keeps the id of a deleted key. This works
    // after the drop because it compares ids and does not need the key record.
    reassign_all(ctx, id, "");
    return nullptr;
}

Json rotate_key(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    auto name = params::nonblank(args, "name", "einen Namen für den neuen Schlüssel");
    params::require_confirmed(args);
    const Json& old_key = lookup::for_change(ctx, "keys", "key", id);
    KeyAlgorithm algorithm = algorithm_of_type(text_member(old_key, "type").value_or(""));
    // Type and purpose are copied out before add_key, which adds to the same list that old_key
    // refers into.
    std::string purpose(text_member(old_key, "purpose").value_or(""));
    Json new_id = add_key(ctx, name, purpose, generate_ssh_key(algorithm), std::nullopt);
    // Moves all uses to the new key in the same request. The old key is neither deleted nor
    // archived here, so it stays available until the new public key is installed on the servers.
    reassign_all(ctx, id, new_id);
    return nullptr;
}

Json assign_key(MethodContext& ctx, const Json& args) {
    const Json& key_id = params::any(args, "keyId");
    params::require_confirmed(args);
    const Json& key = lookup::existing(ctx, "keys", key_id);
    Target t =
        target_of(ctx, params::nonblank(args, "serverId", "einen Server"), params::text_or_empty(args, "repositoryId"));
    ctx.check_fresh(t.record_key);
    const Json& target = target_record(ctx, t);
    if (params::flag(args, "remove")) {
        // The member check has to come first: reading a missing member of a const object with []
        // is undefined. Removal names the key to release, so a key assigned there in the meantime
        // is not taken away by mistake.
        if (!(member(target, "keyId") && target["keyId"] == key_id))
            throw MethodError("Dieser Schlüssel ist dort nicht mehr zugeordnet.");
        target_for_change(ctx, t)["keyId"] = "";
    } else {
        // The archived check applies to assigning only, so an archived key can still be released
        // from where it is used.
        if (is_true(key, "archived")) throw MethodError("Ein archivierter Schlüssel kann nicht zugeordnet werden.");
        if (current_key_id(target) != params::text(args, "expectedKeyId"))
            throw MethodError(std::string(kAssignmentChanged));
        target_for_change(ctx, t)["keyId"] = key_id;
    }
    ctx.touch(t.record_key);
    return nullptr;
}

Json export_public(MethodContext& ctx, const Json& args) {
    const Json& key = lookup::existing(ctx, "keys", params::any(args, "id"));
    std::string path = params::path(args, "path");
    auto line = text_member(key, "publicKey");
    if (!line || line->empty()) throw MethodError("Für diesen Schlüssel ist kein öffentlicher Schlüssel gespeichert.");
    std::string text = std::string(*line) + "\n";
    write_user_file(path, secure::as_bytes(text), 0644);
    return nullptr;
}

// A key package: the key record and, when asked for, its private half.
Json export_key(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    lookup::existing(ctx, "keys", id);
    std::string path = params::path(args, "path");
    auto password = params::text(args, "password");
    // The passphrase is checked even when the package leaves out the private half, because
    // write_package receives it in both cases.
    packages::check_package_passphrase(password);
    Json package = packages::key_package(ctx.doc(), id, params::flag(args, "private"));
    // Key derivation uses the same scrypt cost as the store's configuration, and the stop token is
    // passed along because a high cost can take noticeable time.
    packages::write_package(path, package, password, ctx.backend().config().store.scrypt_log_n, ctx.stop_token());
    return nullptr;
}

// The private key as an OpenSSH file for SSH clients, protected by the typed passphrase
// in the same form qelt-key-export writes.
Json export_private_key(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    const Json& key = lookup::existing(ctx, "keys", id);
    // Private halves are members of an object keyed by id, so an id that is not text cannot name
    // one and is treated as not held.
    const Json* held = id.is_string() ? member(ctx.doc().at("privateKeys"), id.get_ref<const JsonText&>()) : nullptr;
    if (held == nullptr)
        throw MethodError("Der private Schlüssel liegt nicht im Tresor; exportieren lässt sich nur der öffentliche.");
    auto password = params::text(args, "password");
    if (!openssh::export_passphrase_fits(password))
        throw MethodError(std::string(openssh::kExportPassphraseLength) + ".");
    std::string path = params::path(args, "path");

    auto blob = base64::decode(text_member(*held, "publicBlob").value_or(""));
    auto record = base64::decode(text_member(*held, "record").value_or(""));
    if (!blob || !record) throw MethodError("Der gespeicherte private Schlüssel ist beschädigt.");
    openssh::PrivateKey material;
    material.public_blob.assign(blob->begin(), blob->end());
    // Moved rather than copied, so the decoded private record is not held twice in memory.
    material.record = std::move(*record);
    // The key's current name becomes the comment inside the exported file, so a rename through
    // save_key shows up there.
    auto comment = text_member(key, "name").value_or("");
    material.comment.assign(comment.begin(), comment.end());
    std::string error;
    auto pem = openssh::export_private_key(material, secure::as_bytes(password), error);
    if (!pem) throw MethodError("Der private Schlüssel konnte nicht verschlüsselt werden.");
    // Mode 0600 keeps the file to its owner, and OpenSSH clients refuse private key files that
    // others can read. export_public uses 0644 because that half is no secret.
    write_user_file(path, pem->bytes(), 0600);
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
