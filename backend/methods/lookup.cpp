/*
 * Finds records for the method handlers and opens them for change, turning a missing one into an
 * error text that fits its list. The changing variants keep one order: prove the record exists,
 * compare the caller's view with the stored state, and only then ask the context for a writable
 * record. Nested lists such as "repositories" live inside a server's record, so changing an entry
 * opens the whole server, while freshness is checked and recorded under the entry's own key.
 */
#include "backend/methods/lookup.hpp"

#include <algorithm>

#include "backend/records/records.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"

namespace trelvik::backend::lookup {

namespace {
std::string missing_text(std::string_view list) {
    if (list == "servers") return "Server nicht gefunden. Er wurde möglicherweise entfernt.";
    if (list == "keys") return "SSH-Schlüssel nicht gefunden. Er wurde möglicherweise entfernt.";
    if (list == "credentials") return "Zugang nicht gefunden. Er wurde möglicherweise gelöscht.";
    if (list == "templates") return "Vorlage nicht gefunden. Sie wurde möglicherweise entfernt.";
    if (list == "notes") return "Notiz nicht gefunden. Sie wurde möglicherweise entfernt.";
    if (list == "reminders") return "Termin nicht gefunden. Er wurde möglicherweise gelöscht.";
    if (list == "repositories") return "Git-Zuordnung nicht gefunden. Sie wurde möglicherweise entfernt.";
    return "Eintrag nicht gefunden.";
}
}  // namespace

const Json& existing(const MethodContext& ctx, std::string_view list, const Json& id) {
    const Json* r = ctx.find(list, id);
    if (r == nullptr) throw MethodError(missing_text(list));
    return *r;
}

// Existence is tested before freshness, so a deleted record is reported as not found and not as
// outdated. The caller still has to touch the record after changing it.
Json& for_change(MethodContext& ctx, std::string_view list, std::string_view kind, const Json& id) {
    existing(ctx, list, id);
    ctx.check_fresh(record_key(kind, id));
    return ctx.change_record(list, id);
}

const Json& nested(const MethodContext& ctx, const Json& server_id, std::string_view list, const Json& id) {
    const Json& server = existing(ctx, "servers", server_id);
    const Json* items = member(server, list);
    // A server that never had this list is treated like one whose list lacks the entry.
    const Json* r = items ? find_record(*items, id) : nullptr;
    if (r == nullptr) throw MethodError(missing_text(list));
    return *r;
}

Json& nested_for_change(MethodContext& ctx, const Json& server_id, std::string_view list, std::string_view kind,
                        const Json& id) {
    nested(ctx, server_id, list, id);
    ctx.check_fresh(record_key(kind, id));
    Json& server = ctx.change_record("servers", server_id);
    // The dereference relies on the call to nested above, which throws when the entry is missing.
    return *find_record(server[JsonText(list.begin(), list.end())], id);
}

void add_nested(MethodContext& ctx, const Json& server_id, std::string_view list, std::string_view kind, const Json& id,
                Json record) {
    Json& server = ctx.change_record("servers", server_id);
    Json& items = server[JsonText(list.begin(), list.end())];
    // The first entry of its kind creates the list: [] yields null for an absent member, which
    // becomes an array here.
    if (!items.is_array()) items = Json::array();
    items.push_back(std::move(record));
    ctx.touch(record_key(kind, id));
}

// Copies what a method does not handle itself: {id, serverId, name} with id and serverId owned
// leaves {name}.
Json members_except(const Json& in, std::initializer_list<std::string_view> owned) {
    Json fields = Json::object();
    for (auto& [k, v] : in.items())
        if (std::find(owned.begin(), owned.end(), k) == owned.end()) fields[k] = v;
    return fields;
}

void save_nested(MethodContext& ctx, const Json& server_id, std::string_view list, std::string_view kind,
                 const Json& in, Json fields, const Json& defaults, std::initializer_list<std::string_view> optional) {
    if (const Json* id = member(in, "id")) {
        Json& record = nested_for_change(ctx, server_id, list, kind, *id);
        // An optional member left out of the form is removed. With "note" optional, fields {port:
        // 2222} erases a stored note; otherwise the old one would survive.
        for (std::string_view key : optional)
            if (!fields.contains(key)) record.erase(to_text(key));
        assign_members(record, fields);
        ctx.touch(record_key(kind, *id));
        return;
    }
    Json id = to_text(new_record_id());
    fields["id"] = id;
    // Defaults fill gaps in new records only and never replace a value from the form.
    for (auto& [k, v] : defaults.items())
        if (!fields.contains(k)) fields[k] = v;
    add_nested(ctx, server_id, list, kind, id, std::move(fields));
}

}  // namespace trelvik::backend::lookup
