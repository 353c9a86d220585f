// The password manager: access data with their secrets, which leave the backend only
// through "reveal-credential".
#include "backend/generators/password_generator.hpp"
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/records/records.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace handlers {

// Creates or changes access data, depending on whether the request has an "id". All fields are
// checked and gathered first, so a refused request has changed nothing in the store.
Json save_credential(MethodContext& ctx, const Json& args) {
    const Json& in = params::object(args, "credential");
    Json fields = Json::object();
    // Other members the client sends are kept as they are, and the checked ones below overwrite
    // their copies. "id" and "secret" stay out because merging them could replace the record's
    // identity or blank its stored secret.
    for (auto& [k, v] : in.items())
        if (k != "id" && k != "secret") fields[k] = v;
    fields["name"] = to_text(params::nonblank(in, "name", "einen Namen"));
    fields["kind"] = to_text(params::one_of(in, "kind", {"password", "token", "api-key"}));
    fields["username"] = to_text(params::text_or_empty(in, "username"));
    fields["url"] = to_text(params::text_or_empty(in, "url"));
    auto server_id = params::text_or_empty(in, "serverId");
    auto repository_id = params::text_or_empty(in, "repositoryId");
    // The records found are not used; the lookups are there to check the references. A repository
    // is looked up inside its server, so it cannot be given without one.
    if (!server_id.empty()) lookup::existing(ctx, "servers", to_text(server_id));
    if (!repository_id.empty()) {
        if (server_id.empty()) throw MethodError("Für eine Git-Zuordnung bitte auch den Server wählen.");
        lookup::nested(ctx, to_text(server_id), "repositories", to_text(repository_id));
    }
    fields["serverId"] = to_text(server_id);
    fields["repositoryId"] = to_text(repository_id);
    auto secret = params::text_or_empty(in, "secret");

    // Presence alone decides: an "id" that is null still leads to the lookup and does not create a
    // record.
    if (const Json* id = member(in, "id")) {
        Json& credential = lookup::for_change(ctx, "credentials", "credential", *id);
        assign_members(credential, fields);
        if (!secret.empty()) credential["secret"] = to_text(secret);  // empty keeps the stored secret
        ctx.touch(record_key("credential", *id));
        return nullptr;
    }
    if (secret.empty()) throw MethodError("Bitte ein Geheimnis eingeben.");
    Json id = to_text(new_record_id());
    fields["id"] = id;
    fields["secret"] = to_text(secret);
    ctx.add("credentials", std::move(fields));
    ctx.touch(record_key("credential", id));
    return nullptr;
}

// Removes the access data and then clears the references to it, marking each changed record with
// touch.
Json delete_credential(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    params::require_confirmed(args);
    lookup::for_change(ctx, "credentials", "credential", id);
    ctx.drop("credentials", id);
    ctx.touch(record_key("credential", id));
    // A VNC profile must not keep pointing at access data that is gone.
    auto pointing = [&](const Json& server) {
        // A server without a VNC profile, or whose profile has no "credentialId", does not match.
        // The loop below can therefore index both members without creating them, and other servers
        // are not touched.
        const Json* vnc = member(server, "vnc");
        const Json* credential = vnc != nullptr ? member(*vnc, "credentialId") : nullptr;
        return credential != nullptr && *credential == id;
    };
    for (Json* server : ctx.change_where("servers", pointing)) {
        (*server)["vnc"]["credentialId"] = "";
        ctx.touch(record_key("server", (*server)["id"]));
    }
    return nullptr;
}

// Answers with the bare secret as a JSON text. A missing, mistyped or empty secret gives the same
// error.
Json reveal_credential(MethodContext& ctx, const Json& args) {
    const Json& credential = lookup::existing(ctx, "credentials", params::any(args, "id"));
    auto secret = text_member(credential, "secret");
    if (!secret || secret->empty()) throw MethodError("Für diesen Zugang ist kein Geheimnis gespeichert.");
    return to_text(*secret);
}

Json generate_password(MethodContext&, const Json& args) {
    PasswordOptions options;
    // Without a "length" the default of PasswordOptions stays; a given one has to lie between 8
    // and 256.
    if (member(args, "length"))
        options.length = static_cast<std::size_t>(params::integer(args, "length", 8, 256, "Länge"));
    options.lower = params::flag(args, "lower");
    options.upper = params::flag(args, "upper");
    options.digits = params::flag(args, "digits");
    options.symbols = params::flag(args, "symbols");
    options.vnc = params::flag(args, "vnc");
    auto password = generate_password(options);
    if (!password) throw MethodError("Bitte mindestens eine Zeichenart wählen.");
    Json result = {{"password", to_text(password->view())}};
    // Returned unchanged, whatever its JSON type, so the client can match the answer to its
    // request.
    if (const Json* request_id = member(args, "requestId")) result["requestId"] = *request_id;
    return result;
}

}  // namespace handlers

}  // namespace trelvik::backend
