/*
 * Builds server and key packages out of the store's document and turns decrypted package bytes
 * back into checked JSON. Both builders start from the same empty skeleton, so the members the
 * reader demands are present even when nothing fills them. The server builder copies the servers
 * first while gathering the key ids they mention, then resolves those ids to key records and, on
 * request, to private halves. The reader goes from coarse to fine: nesting depth, parsing, format,
 * version, kind and last the shapes, and it returns the package only when all of them pass.
 */
#include "backend/packages/package.hpp"

#include <set>

#include "backend/protocol/wire.hpp"
#include "backend/records/records.hpp"
#include "backend/service/method_registry.hpp"

namespace trelvik::backend::packages {

namespace {

constexpr const char* kNotAPackage = kNotAPackageText;
constexpr const char* kDamaged = kDamagedPackageText;

Json empty_package(std::string_view kind) {
    return Json{{"format", to_text(kFormatName)}, {"version", kFormatVersion},       {"kind", to_text(kind)},
                {"servers", Json::array()},       {"keys", Json::array()},           {"privateKeys", Json::object()},
                {"credentials", Json::array()},   {"attachmentData", Json::object()}};
}

// The result points into `doc`, so it holds only while the document stays unchanged. An id that is
// not text, an absent entry and an entry that is not an object all come back as null, leaving each
// caller to decide whether that matters.
const Json* private_half(const Json& doc, const Json& key_id) {
    if (!key_id.is_string()) return nullptr;
    const Json* held = member(doc.at("privateKeys"), key_id.get_ref<const JsonText&>());
    return held != nullptr && held->is_object() ? held : nullptr;
}

// The key ids a server uses: its SSH access and its repositories.
void collect_key_ids(const Json& server, std::vector<Json>& out) {
    // `out` is shared by all servers of one export, so the search through it keeps a key used
    // twice from being packed twice. A server with key "a" and repositories with "a" and "b" adds
    // just "a" and "b".
    auto add = [&](const Json& record) {
        auto id = text_member(record, "keyId");
        if (!id || id->empty()) return;
        Json value = to_text(*id);
        for (const auto& known : out)
            if (known == value) return;
        out.push_back(std::move(value));
    };
    add(server);
    if (const Json* repos = member(server, "repositories"); repos != nullptr && repos->is_array())
        for (const auto& repo : *repos) add(repo);
}

bool objects_with_ids(const Json& list) {
    if (!list.is_array()) return false;
    for (const auto& item : list) {
        const Json* id = item.is_object() ? member(item, "id") : nullptr;
        // Text, numbers and booleans pass as ids; null, arrays and objects do not. An empty list
        // passes as a whole.
        if (id == nullptr || id->is_null() || id->is_structured()) return false;
    }
    return true;
}

bool nested_lists_fit(const Json& server) {
    for (const char* list : {"notes", "reminders", "repositories"}) {
        const Json* items = member(server, list);
        if (items == nullptr || items->is_null()) continue;
        if (!objects_with_ids(*items)) return false;
    }
    // The loop above has already shown that each note is an object with an id, so only the
    // attachment lists one level deeper are left to test. Absent or null lists are accepted at
    // both levels.
    if (const Json* notes = member(server, "notes"); notes != nullptr && notes->is_array())
        for (const auto& note : *notes)
            if (const Json* att = member(note, "attachments");
                att != nullptr && !att->is_null() && !objects_with_ids(*att))
                return false;
    return true;
}

}  // namespace

// After read_package has let a package through, false means a server package, since no other kind
// passes there.
bool is_key_package(const Json& package) { return text_member(package, "kind").value_or("") == "key"; }

Json server_package(const Json& doc, const std::vector<Json>& server_ids, bool with_private) {
    Json package = empty_package("server");
    std::vector<Json> key_ids;
    for (const auto& id : server_ids) {
        const Json* server = find_record(doc.at("servers"), id);
        if (server == nullptr) throw MethodError("Server nicht gefunden. Er wurde möglicherweise entfernt.");
        package["servers"].push_back(*server);
        collect_key_ids(*server, key_ids);
        if (const Json* notes = member(*server, "notes"); notes != nullptr && notes->is_array())
            for (const auto& note : *notes)
                if (const Json* list = member(note, "attachments"); list != nullptr && list->is_array())
                    for (const auto& att : *list) {
                        const Json* att_id = member(att, "id");
                        // The id becomes a member name in "attachmentData", which has to be text.
                        // An attachment without a text id, or without stored content, keeps its
                        // record inside the note and merely gets no data entry.
                        if (att_id == nullptr || !att_id->is_string()) continue;
                        if (const Json* data = member(doc.at("attachmentData"), att_id->get_ref<const JsonText&>()))
                            package["attachmentData"][att_id->get_ref<const JsonText&>()] = *data;
                    }
        if (with_private)
            for (const auto& credential : doc.at("credentials"))
                if (const Json* owner = member(credential, "serverId"); owner != nullptr && *owner == id)
                    package["credentials"].push_back(credential);
    }
    // Runs after the server loop, when the ids of all servers have been merged.
    for (const auto& key_id : key_ids) {
        const Json* key = find_record(doc.at("keys"), key_id);
        if (key == nullptr) continue;  // a stale reference; the import clears it
        package["keys"].push_back(*key);
        // A private half the store does not hold is left out and the export goes on; key_package
        // treats the same case as an error, because there the one key is all that was asked for.
        if (const Json* held = with_private ? private_half(doc, key_id) : nullptr)
            package["privateKeys"][key_id.get_ref<const JsonText&>()] = *held;
    }
    return package;
}

Json key_package(const Json& doc, const Json& key_id, bool with_private) {
    const Json* key = find_record(doc.at("keys"), key_id);
    if (key == nullptr) throw MethodError("SSH-Schlüssel nicht gefunden. Er wurde möglicherweise entfernt.");
    Json package = empty_package("key");
    package["keys"].push_back(*key);
    if (with_private) {
        const Json* held = private_half(doc, key_id);
        if (held == nullptr)
            throw MethodError("Der private Schlüssel ist nicht im Tresor. Ohne „Private Schlüssel“ exportieren.");
        package["privateKeys"][key_id.get_ref<const JsonText&>()] = *held;
    }
    return package;
}

Json read_package(std::span<const std::uint8_t> plaintext) {
    std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
    // A package record lands as deep in the state as it sits in the package; the state
    // must still fit the wire's nesting limit.
    if (nests_deeper_than(text, kMaxDepth - 4)) throw MethodError(kDamaged);
    // The last argument turns parser exceptions off: malformed text gives a discarded value and
    // ends in the same message as JSON of another format.
    Json package = Json::parse(text.begin(), text.end(), nullptr, false);
    if (package.is_discarded() || !package.is_object() || text_member(package, "format").value_or("") != kFormatName)
        throw MethodError(kNotAPackage);
    // The version is judged before the shapes, so a package of version 2 with a different layout
    // is reported as newer and not as damaged. Version 0 or a missing version counts as no package
    // at all.
    auto version = integer_member(package, "version");
    if (!version || *version < 1) throw MethodError(kNotAPackage);
    if (*version > kFormatVersion)
        throw MethodError("Dieses Paket stammt aus einer neueren Version von Trelvik Pro (Paketformat " +
                          std::to_string(*version) +
                          "). Bitte die App aktualisieren; der Bestand wurde nicht verändert.");
    auto kind = text_member(package, "kind").value_or("");
    if (kind != "server" && kind != "key") throw MethodError(kNotAPackage);

    const Json* servers = member(package, "servers");
    const Json* keys = member(package, "keys");
    const Json* credentials = member(package, "credentials");
    const Json* private_keys = member(package, "privateKeys");
    const Json* attachments = member(package, "attachmentData");
    // The pointers come first in the chain, so nothing is dereferenced unless all five members
    // exist. Each later step runs only while `fits` still holds, because it relies on the types
    // proven here.
    bool fits = servers && keys && credentials && private_keys && attachments && objects_with_ids(*servers) &&
                objects_with_ids(*keys) && objects_with_ids(*credentials) && private_keys->is_object() &&
                attachments->is_object();
    if (fits)
        for (const auto& server : *servers) fits = fits && nested_lists_fit(server);
    if (fits)
        for (const auto& [id, half] : private_keys->items())
            fits = fits && text_member(half, "publicBlob") && text_member(half, "record");
    if (fits)
        for (const auto& [id, data] : attachments->items()) fits = fits && data.is_string();
    // Plain assignment is enough, as `fits` is true on entry. A key package with two keys, or with
    // a server beside its key, is refused as damaged.
    if (fits && kind == "key") fits = servers->empty() && keys->size() == 1;
    if (!fits) throw MethodError(kDamaged);
    return package;
}

}  // namespace trelvik::backend::packages
