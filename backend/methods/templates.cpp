// Server templates: a server's basic settings kept under a name for new servers.
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/records/records.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace {

// Addresses, keys, access data and documentation stay with the server.
constexpr const char* kTemplateMembers[] = {"port", "user",    "protocol", "project", "environment", "os",
                                            "role", "purpose", "owner",    "network", "services"};

}  // namespace

namespace handlers {

Json save_template(MethodContext& ctx, const Json& args) {
    const Json& server = lookup::existing(ctx, "servers", params::any(args, "id"));
    auto name = params::nonblank(args, "name", "einen Namen für die Vorlage");
    Json id = to_text(new_record_id());
    Json tpl = {{"id", id}, {"name", to_text(name)}};
    for (const char* k : kTemplateMembers)
        if (const Json* v = member(server, k)) tpl[k] = *v;
    ctx.add("templates", std::move(tpl));
    ctx.touch(record_key("template", id));
    return nullptr;
}

Json delete_template(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    lookup::for_change(ctx, "templates", "template", id);
    ctx.drop("templates", id);
    ctx.touch(record_key("template", id));
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
