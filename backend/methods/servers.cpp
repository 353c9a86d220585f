// Servers: create and edit, archive, favourite, VNC profile.
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/records/records.hpp"
#include "backend/service/method_context.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend {

namespace {

// Members that other methods own: an edit form sends them back as they were when it
// opened, so taking them from the form would undo changes made in the meantime.
constexpr std::string_view kOwnedMembers[] = {"id",        "favorite",     "archived", "notes",
                                              "reminders", "repositories", "vnc",      "history"};

// Compares whole names with exact case. checked_fields uses it to decide which form members to
// drop.
bool owned(std::string_view key) {
    for (auto k : kOwnedMembers)
        if (k == key) return true;
    return false;
}

// The methods below obtain their writable server record here, after their own argument checks, so
// a refused request changes nothing.
Json& server_for_change(MethodContext& ctx, const Json& id) { return lookup::for_change(ctx, "servers", "server", id); }

// Appends one dated entry, so the newest is last. A history that is missing or not a list is first
// replaced by an empty one.
void add_history(MethodContext& ctx, Json& server, std::string_view text) {
    if (!server["history"].is_array()) server["history"] = Json::array();
    server["history"].push_back(Json{{"date", to_text(ctx.today())}, {"text", to_text(text)}});
}

// The form's fields, checked; unknown extra members travel as they are.
Json checked_fields(const MethodContext& ctx, const Json& in) {
    // Starts from whatever the form sent, minus the owned members. The lines below then overwrite
    // the known fields with checked values, so the order matters: copying last would bring the
    // unchecked values back.
    Json out = Json::object();
    for (auto& [k, v] : in.items())
        if (!owned(k)) out[k] = v;
    out["name"] = to_text(params::nonblank(in, "name", "einen Servernamen"));
    out["host"] = to_text(params::text_or_empty(in, "host"));
    out["user"] = to_text(params::text_or_empty(in, "user"));
    out["protocol"] = to_text(params::one_of(in, "protocol", {"SSH", "HTTPS", "RDP"}));
    out["port"] = params::integer(in, "port", 1, 65535, "Port");
    for (const char* k : {"project", "environment", "os", "role", "purpose", "owner", "network"})
        out[k] = to_text(params::text_or_empty(in, k));
    auto key_id = params::text_or_empty(in, "keyId");
    // An empty keyId means no key. Otherwise only existence is checked here; ssh_login refuses an
    // archived key at login.
    if (!key_id.empty()) {
        const Json* key = find_record(ctx.doc().at("keys"), to_text(key_id));
        if (key == nullptr) throw MethodError("Der gewählte SSH-Schlüssel existiert nicht mehr.");
    }
    out["keyId"] = to_text(key_id);
    Json services = Json::array();
    // Absent or null services give an empty list; any other value that is not a list is refused.
    if (const Json* s = member(in, "services"); s != nullptr && !s->is_null()) {
        if (!s->is_array()) throw MethodError("Ungültige Anfrage: \"services\" ist keine Liste.");
        for (const auto& item : *s) {
            if (!item.is_string()) throw MethodError("Ungültige Anfrage: \"services\" enthält etwas anderes als Text.");
            // The view points into the item, and only spaces and tabs are cut. Entries left empty
            // are skipped, so " web " and " " become the single entry "web".
            std::string_view text(item.get_ref<const JsonText&>().data(), item.get_ref<const JsonText&>().size());
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
            if (!text.empty()) services.push_back(to_text(text));
        }
    }
    out["services"] = std::move(services);
    return out;
}

}  // namespace

namespace handlers {

Json save_server(MethodContext& ctx, const Json& args) {
    const Json& in = params::object(args, "server");
    // Checked before the record is opened for change, so a bad form leaves neither a partial edit
    // nor a history entry.
    Json fields = checked_fields(ctx, in);
    // The presence of the member selects the edit path, whatever its value; a create request must
    // leave id out.
    if (const Json* id = member(in, "id")) {
        std::string key = record_key("server", *id);
        Json& server = server_for_change(ctx, *id);
        assign_members(server, fields);
        add_history(ctx, server, "Stammdaten geändert");
        ctx.touch(key);
        return server["id"];
    }
    // Returning the new id lets the client find the record it just created.
    Json id = to_text(new_record_id());
    ctx.add("servers", new_server_record(std::move(fields), id, ctx.today(), "Server angelegt"));
    ctx.touch(record_key("server", id));
    return id;
}

// One call serves both directions by flipping the flag: a server with archived true becomes false
// and gets the restore text in its history. Both directions need the confirmation.
Json archive_server(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    params::require_confirmed(args);
    std::string key = record_key("server", id);
    Json& server = server_for_change(ctx, id);
    bool archived = !is_true(server, "archived");
    server["archived"] = archived;
    add_history(ctx, server, archived ? "Archiviert" : "Aus dem Archiv wiederhergestellt");
    ctx.touch(key);
    return nullptr;
}

// Flips the flag like archive_server, but asks for no confirmation and writes no history entry.
Json favorite(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    std::string key = record_key("server", id);
    Json& server = server_for_change(ctx, id);
    server["favorite"] = !is_true(server, "favorite");
    ctx.touch(key);
    return nullptr;
}

Json save_vnc_profile(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    const Json& in = params::object(args, "profile");
    // The form's copy replaces the stored profile as a whole, so a member the form leaves out is
    // gone afterwards. Extra members are kept as sent.
    Json profile = in;
    profile["transport"] = to_text(params::one_of(in, "transport", {"ssh", "direct"}));
    profile["host"] = to_text(params::nonblank(in, "host", "die VNC-Adresse"));
    profile["port"] = params::integer(in, "port", 1, 65535, "VNC-Port");
    auto gateway = params::text_or_empty(in, "gatewayId");
    // Both references may be empty. In vnc_target an empty gatewayId means a tunnel through the
    // server itself, and an empty credentialId means the password typed at connect.
    if (!gateway.empty() && ctx.find("servers", to_text(gateway)) == nullptr)
        throw MethodError("Der gewählte SSH-Zugangsserver existiert nicht mehr.");
    profile["gatewayId"] = to_text(gateway);
    auto credential = params::text_or_empty(in, "credentialId");
    if (!credential.empty() && ctx.find("credentials", to_text(credential)) == nullptr)
        throw MethodError("Der gewählte Zugang existiert nicht mehr.");
    profile["credentialId"] = to_text(credential);

    std::string key = record_key("server", id);
    Json& server = server_for_change(ctx, id);
    server["vnc"] = std::move(profile);
    ctx.touch(key);
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
