/*
 * Merges a package of servers, keys and access data into the store's document, and previews what
 * such a merge would meet. apply_import runs one Importer, which changes the document in place and
 * collects counts and touched record keys for the caller. Each package server is added, skipped or
 * replaced; a server that lands pulls in the keys it names, its parts, its attachment contents and
 * its access data. Ids decides which ids may be kept, and the maps from package ids to store ids
 * carry each decision to later references. VNC references are settled last, once every server has
 * its place.
 */
#include "backend/packages/import_plan.hpp"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "backend/keys/ssh_key.hpp"
#include "backend/records/records.hpp"
#include "backend/store/document.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend::packages {

namespace {

// The dumped JSON serves as the key for sets and maps, so an id need not be a text to be looked
// up. Lookups and inserts must both go through here, or they will not meet.
std::string id_key(const Json& id) { return plain(dump(id)); }

std::int64_t count_of(const Json& record, std::string_view key) {
    return static_cast<std::int64_t>(array_member(record, key).size());
}

// Compares JSON values, so the type of the id counts too. Access data without a serverId belongs
// to no server.
bool belongs_to(const Json& credential, const Json& server_id) {
    const Json* owner = member(credential, "serverId");
    return owner != nullptr && *owner == server_id;
}

// Every id the store's records use, so that an imported record keeps its id only where
// it clashes with nothing: attachment ids must be unique in the whole store, and the
// change revisions of notes, reminders and repositories are kept per id.
class Ids {
public:
    // Relies on the lists and attachmentData being present, since at() throws for a missing
    // member. Records without an id are passed over.
    explicit Ids(const Json& doc) {
        for (const auto& server : doc.at("servers")) add_server(server);
        for (const char* list : {"keys", "credentials"})
            for (const auto& record : doc.at(list))
                if (const Json* id = member(record, "id")) used_.insert(id_key(*id));
        // Content can be stored under an id that no attachment names. Counting these ids as well
        // keeps an imported attachment from overwriting such content.
        for (const auto& [id, data] : doc.at("attachmentData").items()) used_.insert(id_key(Json(id)));
    }

    void add_server(const Json& server) {
        walk_server(server, [&](const Json& id) { used_.insert(id_key(id)); });
    }
    // Frees the ids of notes, attachments, reminders and repositories but not the server's own:
    // the replacement keeps that one, and nothing else may claim it.
    void release_server_parts(const Json& server) {
        walk_server(
            server, [&](const Json& id) { used_.erase(id_key(id)); }, false);
    }
    void release(const Json& id) { used_.erase(id_key(id)); }
    bool used(const Json& id) const { return used_.count(id_key(id)) != 0; }

    // The wanted id when it is a free text, else a fresh one; marked used either way.
    Json claim(const Json& wanted) {
        // The insert tests and marks in one step: the first claim of a free "n1" returns "n1", a
        // second one falls through to a fresh id. The type test comes first because get_ref throws
        // on anything but a text, so a numeric id is replaced too.
        if (wanted.is_string() && !wanted.get_ref<const JsonText&>().empty() && used_.insert(id_key(wanted)).second)
            return wanted;
        for (;;) {
            Json fresh = to_text(new_record_id());
            if (used_.insert(id_key(fresh)).second) return fresh;
        }
    }

private:
    // Shared walk for marking and releasing, so both cover the same ids. A new kind of server part
    // with its own id has to be added here, or claim would not see its clashes.
    template <class Visit>
    static void walk_server(const Json& server, Visit visit, bool with_server_id = true) {
        if (const Json* id = member(server, "id"); id != nullptr && with_server_id) visit(*id);
        for (const char* list : {"notes", "reminders", "repositories"})
            for (const auto& item : array_member(server, list))
                if (const Json* id = member(item, "id")) visit(*id);
        for (const auto& note : array_member(server, "notes"))
            for (const auto& att : array_member(note, "attachments"))
                if (const Json* id = member(att, "id")) visit(*id);
    }

    std::unordered_set<std::string> used_;
};

class Importer {
public:
    Importer(Json& doc, const Json& package, CredentialMode credentials, std::string_view today)
        : doc_(doc), package_(package), credential_mode_(credentials), today_(today), ids_(doc) {
        // Positions are taken once and stay valid through the import, because servers are appended
        // or overwritten in place, not erased or reordered. For a repeated id, emplace keeps the
        // first position.
        for (std::size_t i = 0; i < doc_["servers"].size(); ++i)
            if (const Json* id = member(doc_["servers"][i], "id")) store_servers_.emplace(id_key(*id), i);
    }

    // Can be used once per Importer, as the outcome is moved out at the end. Example in Skip mode:
    // the package lists A, A, B and the store holds B. The first A is added, the second is caught
    // by seen, and B is skipped, giving added 1 and skipped 2.
    ImportOutcome run(ImportMode mode) {
        // A server package brings the keys of the servers that land; a key package its key.
        if (package_.at("servers").empty())
            for (const auto& key : package_.at("keys")) map_key(key.at("id"));
        std::set<std::string> seen;
        for (const auto& server : package_.at("servers")) {
            const Json& id = server.at("id");
            if (!seen.insert(id_key(id)).second) {
                ++out_.skipped;
                continue;
            }
            auto existing = store_servers_.find(id_key(id));
            bool exists = existing != store_servers_.end();
            if (mode == ImportMode::Copy || !exists) {
                // Copy takes a new id even when the package's id is free. Otherwise the package's
                // id is only a wish: add_server claims it and gets a fresh one if, say, a note in
                // the store already uses it.
                add_server(server, mode == ImportMode::Copy ? Json(to_text(new_record_id())) : id);
            } else if (mode == ImportMode::Skip) {
                ++out_.skipped;
            } else {
                replace_server(server, existing->second);
            }
        }
        // Waits until all servers are placed, because a gateway may come later in the package than
        // the server that names it.
        for (auto& placed : placed_) fix_vnc(placed);
        return std::move(out_);
    }

private:
    // A package server as it landed in the store.
    struct Placed {
        // Package and store ids differ for copies, so both are kept. The server is held by index,
        // since a pointer into the list could dangle once another server is appended.
        Json package_id;
        Json store_id;
        std::size_t index;
        std::set<std::string> kept_credentials;  // local access data kept beside it
    };

    // The list may name a record twice, for example a note that is removed and comes back under
    // the same id during a replacement.
    void touch(std::string_view kind, const Json& id) { out_.touched.push_back(record_key(kind, id)); }

    const Json* package_key(const Json& id) const { return find_record(package_.at("keys"), id); }

    // The store's id for a key the package names; "" when neither holds it.
    Json map_key(const Json& package_id) {
        // Each package key is resolved once. Two servers naming the same key therefore share one
        // store key, and an unresolved key stays "" for later references.
        auto known = key_map_.find(id_key(package_id));
        if (known != key_map_.end()) return known->second;
        Json store_id = to_text("");
        const Json* key = package_key(package_id);
        if (key == nullptr) {
            // The package names a key without bringing it. The reference survives if the store has
            // a key under that id.
            if (find_record(doc_["keys"], package_id) != nullptr) store_id = package_id;
        } else {
            // Keys are matched by fingerprint, not by id: package key "k1" with the fingerprint of
            // store key "k7" maps to "k7" and is not copied. An empty fingerprint matches nothing,
            // so such a key is added as new.
            auto fingerprint = text_member(*key, "fingerprint").value_or("");
            const Json* same = nullptr;
            if (!fingerprint.empty())
                for (const auto& k : doc_["keys"])
                    if (text_member(k, "fingerprint").value_or("") == fingerprint) {
                        same = &k;
                        break;
                    }
            if (same != nullptr) {
                store_id = same->at("id");
            } else {
                store_id = ids_.claim(package_id);
                Json copy = *key;
                copy["id"] = store_id;
                doc_["keys"].push_back(std::move(copy));
                touch("key", store_id);
            }
            // Runs for matched keys as well, because the store may hold the key without its
            // private half.
            add_private_half(package_id, store_id, fingerprint);
        }
        key_map_.emplace(id_key(package_id), store_id);
        return store_id;
    }

    // The private half travels only when it is the key's: a package whose half belongs
    // to another key must not put that key behind this one's name.
    void add_private_half(const Json& package_id, const Json& store_id, std::string_view fingerprint) {
        // privateKeys is an object indexed by key id, so both ids must be texts to look up and
        // store a half.
        if (!package_id.is_string() || !store_id.is_string()) return;
        const Json* half = member(package_.at("privateKeys"), package_id.get_ref<const JsonText&>());
        if (half == nullptr) return;
        Json& held = doc_["privateKeys"];
        const JsonText& target = store_id.get_ref<const JsonText&>();
        // A private half the store already holds wins over the package's.
        if (held.contains(target)) return;
        // The fingerprint is computed from the half's own publicBlob and compared with the key's.
        // An undecodable blob or a mismatch leaves out the half alone; the key itself stays
        // imported.
        auto blob = base64::decode(text_member(*half, "publicBlob").value_or(""));
        if (!blob || key_fingerprint(*blob) != fingerprint) return;
        held[target] = *half;
        // Needed for a matched key, which map_key does not report as touched.
        touch("key", store_id);
    }

    // Besides rewriting the reference, this is what brings a key in when the package has servers:
    // a package key that no landing server or repository names is left out.
    void map_record_key(Json& record) {
        auto id = text_member(record, "keyId");
        if (id && !id->empty()) record["keyId"] = map_key(to_text(*id));
    }

    // The package's server with its parts under the ids they get in the store.
    Json build_server(const Json& source, const Json& store_id, std::map<std::string, Json>& repositories,
                      std::string_view history_text) {
        // Works on a copy, so the package stays as it was for later lookups. Attachment contents,
        // keys and touched entries already go into the store here, before the caller places the
        // returned server.
        Json server = source;
        server["id"] = store_id;
        map_record_key(server);
        for (const char* list : {"notes", "reminders", "repositories", "history"})
            if (!server[list].is_array()) server[list] = Json::array();
        for (auto& repo : server["repositories"]) {
            // The old id must be recorded before it is overwritten, since add_credentials looks
            // repositories up by their package id. If two repositories share an id, the second
            // gets a fresh one and the map keeps pointing to the first.
            Json id = ids_.claim(repo.at("id"));
            repositories.emplace(id_key(repo.at("id")), id);
            repo["id"] = id;
            map_record_key(repo);
            touch("repository", id);
        }
        for (auto& reminder : server["reminders"]) {
            reminder["id"] = ids_.claim(reminder.at("id"));
            touch("reminder", reminder["id"]);
        }
        const Json& data = package_.at("attachmentData");
        for (auto& note : server["notes"]) {
            note["id"] = ids_.claim(note.at("id"));
            touch("note", note["id"]);
            if (!note["attachments"].is_array()) note["attachments"] = Json::array();
            for (auto& att : note["attachments"]) {
                Json id = ids_.claim(att.at("id"));
                // A reference into the attachment, not a copy, so the content has to be looked up
                // before the id is replaced below. An attachment without content in the package is
                // still imported, with no entry in attachmentData.
                const Json& old_id = att.at("id");
                if (const Json* content =
                        old_id.is_string() ? member(data, old_id.get_ref<const JsonText&>()) : nullptr)
                    doc_["attachmentData"][id.get_ref<const JsonText&>()] = *content;
                att["id"] = id;
                touch("attachment", id);
            }
        }
        server["history"].push_back(Json{{"date", to_text(today_)}, {"text", to_text(history_text)}});
        touch("server", store_id);
        return server;
    }

    // Takes the access data whose serverId is the package's id of the server, and files it under
    // the store's id.
    void add_credentials(const Json& package_server_id, const Placed& placed,
                         const std::map<std::string, Json>& repositories) {
        for (const auto& credential : package_.at("credentials")) {
            if (!belongs_to(credential, package_server_id)) continue;
            const Json& id = credential.at("id");
            // Local access data kept during a replacement wins over the package's version. Mapping
            // the id to itself lets a VNC reference to it stand.
            if (placed.kept_credentials.count(id_key(id)) != 0) {
                credential_map_.emplace(id_key(id), id);
                continue;
            }
            Json copy = credential;
            copy["id"] = ids_.claim(id);
            copy["serverId"] = placed.store_id;
            // Repository ids may have changed on import, so the reference goes through the map.
            // With none named, or one the server lacks, the access data stays with the server
            // alone.
            auto repo = repositories.find(id_key(credential.value("repositoryId", Json(""))));
            copy["repositoryId"] = repo != repositories.end() ? repo->second : Json("");
            credential_map_.emplace(id_key(id), copy["id"]);
            touch("credential", copy["id"]);
            doc_["credentials"].push_back(std::move(copy));
        }
    }

    void add_server(const Json& source, const Json& wanted_id) {
        Json store_id = ids_.claim(wanted_id);
        std::map<std::string, Json> repositories;
        Json server = build_server(source, store_id, repositories, "Aus Serverpaket importiert");
        // The current size is the position the push_back below fills: with three servers stored,
        // the new one gets index 3. Nothing may be appended to the list in between.
        Placed placed{source.at("id"), store_id, doc_["servers"].size(), {}};
        doc_["servers"].push_back(std::move(server));
        add_credentials(placed.package_id, placed, repositories);
        server_map_.emplace(id_key(placed.package_id), store_id);
        placed_.push_back(std::move(placed));
        ++out_.added;
    }

    // Keeps the server's id and position but exchanges its contents. The order matters: remove old
    // parts, free their ids, sort out local access data, build the new server, then add the
    // package's access data.
    void replace_server(const Json& source, std::size_t index) {
        Json& old = doc_["servers"][index];
        // Copied by value, because the old record is overwritten further down while this id is
        // still needed.
        Json store_id = old.at("id");
        // The old parts go; their ids are free for the package's versions of them.
        for (const auto& note : array_member(old, "notes"))
            for (const auto& att : array_member(note, "attachments"))
                if (const Json* id = member(att, "id")) {
                    if (id->is_string()) doc_["attachmentData"].erase(id->get_ref<const JsonText&>());
                    touch("attachment", *id);
                }
        const std::pair<const char*, const char*> parts[] = {
            {"notes", "note"}, {"reminders", "reminder"}, {"repositories", "repository"}};
        for (const auto& [list, kind] : parts)
            for (const auto& item : array_member(old, list))
                if (const Json* id = member(item, "id")) touch(kind, *id);
        // Must precede build_server. Otherwise the package's note "n1" would clash with the old
        // "n1" and come in under a fresh id.
        ids_.release_server_parts(old);

        Placed placed{source.at("id"), store_id, index, {}};
        Json& credentials = doc_["credentials"];
        for (auto it = credentials.begin(); it != credentials.end();) {
            if (!belongs_to(*it, store_id)) {
                ++it;
                continue;
            }
            const Json& id = it->at("id");
            // Replace removes all local access data of this server, even what the package has no
            // counterpart for. The id is a reference into the element, so it is touched and
            // released before the erase.
            if (credential_mode_ == CredentialMode::Replace) {
                touch("credential", id);
                ids_.release(id);
                it = credentials.erase(it);
            } else {
                placed.kept_credentials.insert(id_key(id));
                ++it;
            }
        }

        std::map<std::string, Json> repositories;
        Json server = build_server(source, store_id, repositories, "Durch Serverpaket ersetzt");
        // Kept access data may name a repository the package's version does not have.
        std::set<std::string> repo_ids;
        // Built from the ids as claimed, so a kept reference to "r1" stands only if the new server
        // really has a repository under "r1".
        for (const auto& repo : server["repositories"]) repo_ids.insert(id_key(repo.at("id")));
        // Taken anew: building the server may have added a member to the document, which
        // moves the others.
        for (auto& credential : doc_["credentials"]) {
            if (!belongs_to(credential, store_id)) continue;
            auto repo = text_member(credential, "repositoryId");
            if (repo && !repo->empty() && repo_ids.count(id_key(to_text(*repo))) == 0) {
                credential["repositoryId"] = "";
                touch("credential", credential.at("id"));
            }
        }
        // Addressed by index again, as the earlier reference to the old record may no longer hold
        // after the build.
        doc_["servers"][index] = std::move(server);
        add_credentials(placed.package_id, placed, repositories);
        server_map_.emplace(id_key(placed.package_id), store_id);
        placed_.push_back(std::move(placed));
        // A replacement counts in both totals: two new servers and one replaced give added 3 and
        // replaced 1.
        ++out_.added;
        ++out_.replaced;
    }

    // A VNC profile names access data and a gateway server by id: they follow the
    // import, or are cleared when the store holds neither.
    void fix_vnc(const Placed& placed) {
        Json& server = doc_["servers"][placed.index];
        if (!server.contains("vnc") || !server["vnc"].is_object()) return;
        Json& vnc = server["vnc"];
        // The map is asked first and covers access data from all placed servers. Kept local access
        // data the package does not bring is absent from the map, so its id is checked separately
        // before the reference is cleared.
        if (auto credential = text_member(vnc, "credentialId"); credential && !credential->empty()) {
            std::string key = id_key(to_text(*credential));
            auto mapped = credential_map_.find(key);
            if (mapped != credential_map_.end()) vnc["credentialId"] = mapped->second;
            else if (placed.kept_credentials.count(key) == 0) vnc["credentialId"] = "";
        }
        // The map goes first here too, so a copied server points to the copied gateway rather than
        // the original. A gateway that was skipped is not in the map but is found among the
        // store's servers, and its reference stays.
        if (auto gateway = text_member(vnc, "gatewayId"); gateway && !gateway->empty()) {
            Json id = to_text(*gateway);
            auto mapped = server_map_.find(id_key(id));
            if (mapped != server_map_.end()) vnc["gatewayId"] = mapped->second;
            else if (store_servers_.count(id_key(id)) == 0) vnc["gatewayId"] = "";
        }
    }

    // The document, the package and the text behind today_ are borrowed and must outlive the
    // Importer.
    Json& doc_;
    const Json& package_;
    CredentialMode credential_mode_;
    std::string_view today_;
    Ids ids_;
    // Holds the servers present before the import; those added during the run are found through
    // server_map_.
    std::unordered_map<std::string, std::size_t> store_servers_;
    // From package id to store id, one map per kind, because the same id text may occur in more
    // than one kind.
    std::unordered_map<std::string, Json> key_map_, server_map_, credential_map_;
    std::vector<Placed> placed_;
    ImportOutcome out_;
};

}  // namespace

// Returns the ids in package order; one listed twice in the package appears twice.
std::vector<Json> existing_server_ids(const Json& doc, const Json& package) {
    std::unordered_set<std::string> store;
    for (const auto& server : doc.at("servers"))
        if (const Json* id = member(server, "id")) store.insert(id_key(*id));
    std::vector<Json> out;
    for (const auto& server : package.at("servers"))
        if (store.count(id_key(server.at("id"))) != 0) out.push_back(server.at("id"));
    return out;
}

// Reads both documents and changes neither. The totals describe the package's contents, not what
// will land: a key the store already has by fingerprint is still counted.
Json import_preview(const Json& doc, const Json& package) {
    Json servers = Json::array();
    std::int64_t notes = 0, attachments = 0;
    for (const auto& server : package.at("servers")) {
        servers.push_back(Json{{"name", to_text(text_member(server, "name").value_or(""))}});
        notes += count_of(server, "notes");
        for (const auto& note : array_member(server, "notes")) attachments += count_of(note, "attachments");
    }
    Json impact = Json::array();
    for (const Json& id : existing_server_ids(doc, package)) {
        // Dereferenced without a test, since existing_server_ids returns ids found on both sides.
        const Json& local = *find_record(doc.at("servers"), id);
        const Json& incoming = *find_record(package.at("servers"), id);
        std::set<std::string> local_credentials, package_repositories;
        std::int64_t detached = 0, package_credentials = 0, additional = 0;
        for (const auto& repo : array_member(incoming, "repositories"))
            package_repositories.insert(id_key(repo.at("id")));
        // Example: locally c1 names repository r1 and c2 names r9, while the package has r1, c2
        // and c3. That gives localCredentials 2, packageCredentials 2, additionalCredentials 1 for
        // c3 and detachedCredentials 1 for c2. This loop must finish first, as the next one
        // compares against its set.
        for (const auto& credential : doc.at("credentials")) {
            if (!belongs_to(credential, id)) continue;
            local_credentials.insert(id_key(credential.at("id")));
            auto repo = text_member(credential, "repositoryId");
            if (repo && !repo->empty() && package_repositories.count(id_key(to_text(*repo))) == 0) ++detached;
        }
        for (const auto& credential : package.at("credentials")) {
            if (!belongs_to(credential, id)) continue;
            ++package_credentials;
            if (local_credentials.count(id_key(credential.at("id"))) == 0) ++additional;
        }
        impact.push_back(Json{{"name", to_text(text_member(local, "name").value_or(""))},
                              {"localNotes", count_of(local, "notes")},
                              {"packageNotes", count_of(incoming, "notes")},
                              {"localRepositories", count_of(local, "repositories")},
                              {"packageRepositories", count_of(incoming, "repositories")},
                              {"localCredentials", static_cast<std::int64_t>(local_credentials.size())},
                              {"packageCredentials", package_credentials},
                              {"additionalCredentials", additional},
                              {"detachedCredentials", detached}});
    }
    return Json{{"servers", std::move(servers)},
                {"keys", package.at("keys").size()},
                {"privateKeys", package.at("privateKeys").size()},
                {"credentials", package.at("credentials").size()},
                {"notes", notes},
                {"attachments", attachments},
                {"replaceImpact", std::move(impact)}};
}

// The document is changed step by step as the package is read, so an exception on the way leaves
// the steps already taken in it.
ImportOutcome apply_import(Json& doc, const Json& package, ImportMode mode, CredentialMode credentials,
                           std::string_view today) {
    return Importer(doc, package, credentials, today).run(mode);
}

}  // namespace trelvik::backend::packages
