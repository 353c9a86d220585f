// Git repositories assigned to a server.
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/records/records.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace handlers {

Json save_repository(MethodContext& ctx, const Json& args) {
    // Members of the form that are not named below are stored as sent. The known ones are
    // overwritten with checked text, so each of them is present afterwards, if only as "".
    const Json& server_id = params::any(args, "serverId");
    const Json& in = params::object(args, "repository");
    Json fields = lookup::members_except(in, {"id"});
    fields["name"] = to_text(params::nonblank(in, "name", "einen Namen"));
    for (const char* k : {"remote", "path", "branch", "account", "notes"})
        fields[k] = to_text(params::text_or_empty(in, k));
    auto key_id = params::text_or_empty(in, "keyId");
    // An empty keyId means no assigned key; a key that is named is looked up before anything is
    // saved.
    if (!key_id.empty()) lookup::existing(ctx, "keys", to_text(key_id));
    fields["keyId"] = to_text(key_id);
    lookup::existing(ctx, "servers", server_id);

    lookup::save_nested(ctx, server_id, "repositories", "repository", in, std::move(fields), {{"archived", false}});
    return nullptr;
}

Json remove_repository(MethodContext& ctx, const Json& args) {
    const Json& server_id = params::any(args, "serverId");
    const Json& id = params::any(args, "id");
    params::require_confirmed(args);
    lookup::nested_for_change(ctx, server_id, "repositories", "repository", id);
    erase_record(ctx.change_record("servers", server_id)["repositories"], id);
    ctx.touch(record_key("repository", id));
    // Stored access data stays with the server; only its link to the repository goes.
    auto linked = [&](const Json& credential) {
        // contains has to come before the index: reading a missing member of a const object is
        // undefined.
        return credential.is_object() && credential.contains("repositoryId") && credential["repositoryId"] == id;
    };
    // The link is set to "" rather than removed, so the member stays present. Each changed
    // credential is touched under its own key, in addition to the repository.
    for (Json* credential : ctx.change_where("credentials", linked)) {
        (*credential)["repositoryId"] = "";
        ctx.touch(record_key("credential", (*credential)["id"]));
    }
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
