// Shared stores: team profiles on this device, creating and joining a shared store,
// members and invitations, switching stores, edit leases, and settling a draft the
// team service did not confirm.
#include <set>

#include "backend/methods/params.hpp"
#include "backend/records/records.hpp"
#include "backend/service/backend.hpp"
#include "backend/service/method_context.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "backend/team/invitation_code.hpp"
#include "backend/team/profiles.hpp"
#include "backend/team/team_client.hpp"
#include "backend/team/team_session.hpp"
#include "lib/age/age.hpp"

namespace trelvik::backend {

namespace {

using team::TeamSession;

// The profiles live in the local store, whichever store is open; each change of one is
// on disk (commit_local) before the next step reaches the team service.
constexpr std::string_view kProfiles = team::kProfilesMember;

// Looks in the local store even while a shared one is open. The reference belongs to that store,
// so a value needed after a change or removal is best copied first.
const Json& find_profile(MethodContext& ctx, std::string_view id) {
    const Json* p = ctx.local_store().find(kProfiles, Json(to_text(id)));
    if (p == nullptr) throw MethodError("Diesen Teamzugang gibt es auf diesem Gerät nicht mehr.");
    return *p;
}

// `key` names the argument that holds the profile id, which differs between methods: "profileId"
// for create and join, "id" for select and remove.
const Json& profile_arg(MethodContext& ctx, const Json& args, const char* key) {
    return find_profile(ctx, params::text(args, key));
}

// The change reaches the disk only with the commit_local that the caller makes afterwards.
Json& change_profile(MethodContext& ctx, const Json& id) { return ctx.local_store().change_record(kProfiles, id); }

// Common ending of the methods that change what the application shows: the whole state goes with
// the reply, and the result itself is null.
Json state(MethodContext& ctx) {
    ctx.set_result_state();
    return nullptr;
}

// Returns the backend's one session, or refuses when the local store is the open one. Methods that
// also make sense without a shared store, such as team_refresh, do not use it.
TeamSession& open_session(MethodContext& ctx) {
    // Every caller goes to the service next: not once the store was locked.
    ctx.throw_if_stopped();
    TeamSession& s = ctx.backend().team();
    if (!s.open()) throw MethodError("Es ist kein gemeinsamer Bestand geöffnet.");
    return s;
}

// The support inventory: chosen servers with their basic facts, chosen extra fields
// and chosen notes; never secrets, keys, attachments, repositories or logs.
constexpr std::string_view kInventoryFields[] = {"project", "environment", "os",      "role",
                                                 "purpose", "owner",       "network", "services"};

// Both lists grow by one entry per chosen server, in the same order. They differ because the
// records carry ids and the members a stored server needs, which the user is not shown.
struct Inventory {
    Json preview = Json::array();  // what the application shows
    Json servers = Json::array();  // the records of the new store
};

// Copies by an allow list: nothing leaves the local store unless it is one of the four basic
// facts, a listed field or a chosen note. Unknown fields, servers or notes refuse the whole
// selection, so the result never silently lacks something the user picked.
Inventory build_inventory(const Json& local, const Json& selection) {
    if (!selection.is_object()) throw MethodError("Ungültige Anfrage: \"inventory\" fehlt oder ist kein Objekt.");
    // A set drops duplicates and fixes the order, so the same choice gives the same preview, and
    // thus the same digest, in whatever order the client names the fields.
    std::set<std::string> fields;
    if (const Json* f = member(selection, "fields"); f && f->is_array())
        for (const auto& x : *f) {
            bool known = false;
            // is_string comes first because get throws on another type; an entry that is not text
            // therefore counts as unknown.
            for (auto k : kInventoryFields) known = known || (x.is_string() && x.get<std::string>() == k);
            if (!known) throw MethodError("Ungültige Anfrage: unbekanntes Feld in der Inventarauswahl.");
            fields.insert(x.get<std::string>());
        }
    const Json* notes = member(selection, "notes");
    const Json* servers = member(selection, "servers");
    if (servers == nullptr || !servers->is_array() || servers->empty())
        throw MethodError("Bitte mindestens einen Server für das Support-Inventar auswählen.");
    Inventory out;
    for (const auto& id : *servers) {
        const Json* server = find_record(local.at("servers"), id);
        if (server == nullptr)
            throw MethodError("Ein gewählter Server existiert nicht mehr. Bitte die Auswahl prüfen.");
        Json shown{{"name", server->value("name", "")},
                   {"host", server->value("host", "")},
                   {"protocol", server->value("protocol", "")},
                   {"port", server->contains("port") ? (*server)["port"] : Json(nullptr)}};
        // A chosen field that the server does not have is left out rather than shown as empty.
        for (const auto& f : fields)
            if (server->contains(f)) shown[f] = (*server)[f];
        // The two copies part here. Everything added to record from now on stays out of the
        // preview and so out of the digest, except the notes, which are added to both.
        Json record = shown;
        record["id"] = id;
        Json shown_notes = Json::array(), record_notes = Json::array();
        // notes maps a server id to a list of note ids, such as {"s1": ["n1", "n2"]}. A server
        // without an entry there shares no notes.
        const Json* chosen =
            (notes && notes->is_object() && id.is_string()) ? member(*notes, id.get<std::string>()) : nullptr;
        if (chosen && chosen->is_array())
            for (const auto& note_id : *chosen) {
                const Json* note = server->contains("notes") ? find_record((*server)["notes"], note_id) : nullptr;
                if (note == nullptr)
                    throw MethodError("Eine gewählte Notiz existiert nicht mehr. Bitte die Auswahl prüfen.");
                Json n{{"title", note->value("title", "")},
                       {"date", note->value("date", "")},
                       {"archived", is_true(*note, "archived")},
                       {"text", note->value("text", "")}};
                // The preview takes its copy before the id and the attachment list are added, so
                // the order of these lines matters.
                shown_notes.push_back(n);
                n["id"] = note_id;
                // The shared note starts with an empty attachment list, even if the local note has
                // attachments.
                n["attachments"] = Json::array();
                record_notes.push_back(std::move(n));
            }
        shown["notes"] = std::move(shown_notes);
        record["notes"] = std::move(record_notes);
        // The lists are present but empty, so the new store gets records with the usual members
        // and none of the local content behind them.
        for (const char* list : {"reminders", "repositories", "history"}) record[list] = Json::array();
        record["favorite"] = false;
        record["archived"] = false;
        out.preview.push_back(std::move(shown));
        out.servers.push_back(std::move(record));
    }
    return out;
}

// Ties a confirmation to the exact content shown. If a chosen server's host changes after the
// preview, the rebuilt text hashes differently and team_create refuses.
std::string digest_of(const Json& preview) {
    // The text needs its own variable, because the view handed to the hash points into it.
    JsonText text = dump(preview);
    return team::sha256_hex(std::string_view(text.data(), text.size()));
}

// Starts from a new document and copies the named sections, private keys and credentials included.
// The local settings, with their backup passphrase, are not among them.
Json shared_copy_of(const Json& local) {
    Json doc = new_document();
    for (const char* k : {"servers", "keys", "credentials", "privateKeys", "attachmentData", "templates", "hostPins"})
        doc[k] = local.at(k);
    return doc;
}

void forget_code(MethodContext& ctx, const std::string& id) {
    const Json* profile = ctx.local_store().find(kProfiles, Json(to_text(ctx.backend().team().context_id())));
    const Json* codes = profile != nullptr ? member(*profile, "invitationCodes") : nullptr;
    // A missing profile or code list is no error: an invitation made on another device has no code
    // here, and there is nothing to write.
    if (codes == nullptr || !codes->is_object()) return;
    change_profile(ctx, profile->at("id"))["invitationCodes"].erase(id);
    ctx.commit_local();
}

// A missing, zero or negative offset means the start: -3 gives 0, 40 gives 40. The check also
// keeps a negative number from becoming a huge unsigned one.
std::size_t offset_of(const Json& args, const char* key) {
    auto v = integer_member(args, key);
    return v && *v > 0 ? static_cast<std::size_t>(*v) : 0;
}

}  // namespace

namespace handlers {

// Gives the device a key pair before it belongs to any store, so its public recipient can be
// handed to whoever invites it. Repeated calls return the same unused profile instead of piling up
// new ones.
Json team_prepare(MethodContext& ctx, const Json&) {
    DocumentWrites& local = ctx.local_store();
    // A profile that was prepared and never used serves again.
    for (const auto& p : array_member(local.doc(), kProfiles))
        if (!is_true(p, "joined") && text_member(p, "pending").value_or("").empty() &&
            text_member(p, "address").value_or("").empty())
            return team::public_profile(p, ctx.backend().config().data_dir);
    auto identity = age::X25519Identity::generate();
    auto secret = identity.text();
    Json profile{{"id", to_text(new_record_id())},
                 {"name", ""},
                 {"address", ""},
                 {"memberName", ""},
                 {"joined", false},
                 {"pending", ""},
                 {"pendingInventory", false},
                 {"revoked", false},
                 {"recipient", to_text(identity.recipient().text())},
                 {"identity", to_text(secure::as_text(secret))},
                 {"invitationCodes", Json::object()}};
    local.add(kProfiles, profile);
    // On disk before the recipient is returned: otherwise a crash could lose the private key after
    // the public one was already passed on.
    ctx.commit_local();
    // The reply carries the public view of the profile, not the record with the identity in it.
    return team::public_profile(profile, ctx.backend().config().data_dir);
}

// Stores nothing. The client sends the selection and digest back to team_create, which rebuilds
// the preview and compares.
Json team_preview_inventory(MethodContext& ctx, const Json& args) {
    const Json& selection = params::object(args, "inventory");
    Inventory inv = build_inventory(ctx.local_store().doc(), selection);
    return Json{{"selection", selection}, {"digest", to_text(digest_of(inv.preview))}, {"servers", inv.preview}};
}

// Works in three steps: choose the document to share, record the attempt on disk, then call the
// service and record the outcome. A failure before the second step leaves the profile untouched;
// one after it leaves a pending "create" that can be retried.
Json team_create(MethodContext& ctx, const Json& args) {
    ctx.throw_if_stopped();
    params::require_confirmed(args);
    const Json& profile = profile_arg(ctx, args, "profileId");
    if (is_true(profile, "joined")) throw MethodError("Dieser Teamzugang gehört bereits zu einem gemeinsamen Bestand.");
    std::string address(params::nonblank(args, "address", "die Adresse des Teamdienstes"));
    if (auto problem = team::address_problem(address)) throw MethodError(*problem);
    std::string name(params::nonblank(args, "name", "den Namen des Arbeitsbereichs"));
    std::string member_name(params::nonblank(args, "memberName", "deinen Namen"));
    std::string bootstrap(params::text(args, "bootstrap"));
    // The bootstrap key goes into the request only. It is not written to the profile, so a retry
    // has to supply it again.
    if (bootstrap.empty()) throw MethodError("Bitte den Initialisierungsschlüssel des Teamdienstes eingeben.");

    const Json& local = ctx.local_store().doc();
    Json doc;
    bool inventory = false;
    // The arguments decide the source: an inventory selection first, then shareLocal, and with
    // neither the copy kept from an earlier attempt.
    if (const Json* sel = member(args, "inventory"); sel && !sel->is_null()) {
        Inventory inv = build_inventory(local, *sel);
        const Json* accepted = member(args, "inventoryDigest");
        // The preview is built again from the current data, so the user's consent holds only while
        // that data is unchanged.
        if (accepted == nullptr || !accepted->is_string() || accepted->get<std::string>() != digest_of(inv.preview))
            throw MethodError("Die Inventarvorschau ist nicht mehr aktuell. Bitte die Vorschau erneut prüfen.");
        doc = new_document();
        doc["servers"] = std::move(inv.servers);
        inventory = true;
    } else if (member(args, "shareLocal") != nullptr) {
        // shareLocal false is a valid choice and starts the shared store empty.
        doc = params::flag(args, "shareLocal") ? shared_copy_of(local) : new_document();
    } else {
        // The retry of a support-inventory share sends the copy checked the first time.
        const Json* kept = member(profile, "pendingDocument");
        if (!is_true(profile, "pendingInventory") || kept == nullptr || !kept->is_object())
            throw MethodError("Es gibt keine geprüfte Inventarkopie mehr. Bitte das Support-Inventar neu auswählen.");
        doc = *kept;
        inventory = true;
    }
    doc["revision"] = 1;

    std::string recipient = profile.value("recipient", "");
    // A copy, not a reference: the id is still needed after the profile has been changed and
    // committed.
    const Json profile_id = profile.at("id");
    // Unconfirmed until the service answers: the card then offers the retry.
    Json& pending = change_profile(ctx, profile_id);
    pending["address"] = address;
    pending["name"] = name;
    pending["memberName"] = member_name;
    pending["pending"] = "create";
    pending["pendingInventory"] = inventory;
    // Only an inventory is kept for the retry, because its content was confirmed by the user. A
    // retry of a plain share sends shareLocal again and copies the data afresh.
    if (inventory) pending["pendingDocument"] = doc;
    // Must precede the call. If the connection breaks after the service has created the store, the
    // profile still shows that an attempt was made and where.
    ctx.commit_local();

    // The document is sealed for this device's own recipient alone, the only member at this point.
    Json body{{"bootstrap", bootstrap},
              {"name", name},
              {"memberName", member_name},
              {"recipient", recipient},
              {"document", TeamSession::seal(doc, {recipient})}};
    // The body holds its own copy of the key, so it is cleared as well once the call returns.
    secure::wipe(bootstrap);
    team::ServiceReply reply = team::TeamClient(address, ctx.stop_token()).call("POST", "/v1/stores", &body);
    body.clear();
    // Throwing here leaves pending at "create" and keeps any pendingDocument, which is what the
    // retry needs.
    if (!reply.ok()) throw MethodError(reply.error());
    // The record is fetched again rather than reusing the reference taken before the commit and
    // the call.
    Json& done = change_profile(ctx, profile_id);
    done["storeId"] = reply.body.value("storeId", "");
    done["memberId"] = reply.body.value("memberId", "");
    done["joined"] = true;
    done["pending"] = "";
    done["pendingInventory"] = false;
    // The kept copy has served its purpose once the service has confirmed the store.
    done.erase("pendingDocument");
    ctx.commit_local();
    return nullptr;
}

// Reads the code without contacting the service, so the user can see which address team_join would
// talk to.
Json team_preview_invitation(MethodContext& ctx, const Json& args) {
    (void)ctx;
    auto text = params::text(args, "invitation");
    auto code = team::parse_code(text);
    if (!code) throw MethodError(std::string(team::kBadCodeText));
    // The fingerprint is the hash of the text exactly as entered, so even an added space changes
    // it.
    Json out{{"fingerprint", to_text(team::sha256_hex(text))}, {"address", to_text(code->address)}};
    // Echoed unchanged so that the client can match the answer to its request.
    if (const Json* id = member(args, "requestId")) out["requestId"] = *id;
    return out;
}

// Follows the same pattern as team_create: the attempt is committed first, then the service is
// called, then the result is recorded. The store comes from the code, the member's identity from
// the reply.
Json team_join(MethodContext& ctx, const Json& args) {
    ctx.throw_if_stopped();
    params::require_confirmed(args);
    const Json& profile = profile_arg(ctx, args, "profileId");
    if (is_true(profile, "joined")) throw MethodError("Dieser Teamzugang gehört bereits zu einem gemeinsamen Bestand.");
    auto code = team::parse_code(params::text(args, "invitation"));
    if (!code) throw MethodError(std::string(team::kBadCodeText));
    if (auto problem = team::address_problem(code->address)) throw MethodError(*problem);
    std::string recipient = profile.value("recipient", "");
    const Json profile_id = profile.at("id");
    Json& pending = change_profile(ctx, profile_id);
    pending["address"] = code->address;
    pending["pending"] = "join";
    // If the answer is lost, the profile still says "join" with the address used, instead of
    // looking unused to team_prepare.
    ctx.commit_local();

    Json body{{"invitationId", code->invitation}, {"secret", code->secret}, {"recipient", recipient}};
    team::ServiceReply reply =
        team::TeamClient(code->address, ctx.stop_token()).call("POST", "/v1/stores/" + code->store + "/join", &body);
    body.clear();
    if (!reply.ok()) throw MethodError(reply.error());
    Json& done = change_profile(ctx, profile_id);
    done["storeId"] = code->store;
    done["memberId"] = reply.body.value("memberId", "");
    // Both names come from the service, since the joining user typed neither.
    done["name"] = reply.body.value("name", "");
    done["memberName"] = reply.body.value("memberName", "");
    done["joined"] = true;
    done["pending"] = "";
    // Joining gives the profile a fresh membership, so an earlier revocation no longer applies.
    done["revoked"] = false;
    ctx.commit_local();
    return nullptr;
}

// Switches between the local store and a shared one. A failed switch also ends with the shared
// session closed, and therefore on the local store.
Json team_select(MethodContext& ctx, const Json& args) {
    ctx.throw_if_stopped();
    auto id = params::text(args, "id");
    bool offline = params::flag(args, "offline");
    // Sessions opened with the keys of one store never outlive the switch to another.
    ctx.backend().end_remote_sessions();
    TeamSession& s = ctx.backend().team();
    // The local store has no profile, so its id must be caught before the profile lookup, which
    // would refuse it.
    if (id == kLocalContextId) {
        s.close();
    } else {
        const Json& profile = profile_arg(ctx, args, "id");
        if (!is_true(profile, "joined"))
            throw MethodError("Diesem gemeinsamen Bestand ist dieses Gerät noch nicht beigetreten.");
        auto p = team::profile_of(profile);
        if (!p) throw MethodError("Der Schlüssel dieses Teamzugangs ist beschädigt.");
        // The id and the old mark are copied now, because the lambda writes to the very profile
        // they come from.
        const Json profile_id = profile.at("id");
        const bool was_revoked = is_true(profile, "revoked");
        auto mark_revoked = [&](bool revoked) {
            change_profile(ctx, profile_id)["revoked"] = revoked;
            ctx.commit_local();
        };
        try {
            s.select(*p, offline);
        } catch (const MethodError&) {
            // Read before close, since the connection state belongs to the session being closed.
            bool revoked = s.connection() == "revoked";
            s.close();
            // The mark is written only when it changes, which spares a commit on each further
            // failed attempt.
            if (revoked && !was_revoked) mark_revoked(true);
            throw;
        }
        // A successful selection that is not revoked clears an old mark, for a member who was let
        // back in.
        if (s.connection() != "revoked" && was_revoked) mark_revoked(false);
    }
    // A grant covers the store it was given in.
    ctx.backend().broker().end_all(kGrantSwitchedText);
    // Sent only after a completed switch; the failing paths above have already thrown.
    ctx.backend().notify("workspace-changed");
    return state(ctx);
}

Json team_invite(MethodContext& ctx, const Json& args) {
    params::require_confirmed(args);
    TeamSession& s = open_session(ctx);
    std::string name(params::nonblank(args, "name", "einen Namen"));
    std::string recipient(params::nonblank(args, "recipient", "den öffentlichen Empfangsschlüssel der Person"));
    // Checked here so that a mistyped recipient is refused before an invitation exists at the
    // service.
    if (!age::X25519Recipient::parse(recipient))
        throw MethodError("Der öffentliche Empfangsschlüssel ist ungültig; er beginnt mit „age1“.");
    std::string role(params::one_of(args, "role", {"reader", "editor", "admin"}));
    auto hours = params::integer(args, "hours", 1, 168, "Gültigkeit in Stunden (1–168)");
    team::InvitationCode code;
    // invite returns the id and fills `code` through the reference; both are needed to store the
    // code below.
    std::string id = s.invite(name, recipient, role, hours, code);
    // The code is kept in this device's local profile under the invitation id, where
    // team_invitation_code finds it again.
    Json& profile = change_profile(ctx, find_profile(ctx, s.context_id()).at("id"));
    Json& codes = profile["invitationCodes"];
    if (!codes.is_object()) codes = Json::object();
    codes[id] = team::format_code(code);
    ctx.commit_local();
    return state(ctx);
}

// Answers from the local profile, though a shared store must be open to know which profile is
// meant.
Json team_invitation_code(MethodContext& ctx, const Json& args) {
    TeamSession& s = open_session(ctx);
    auto id = params::text(args, "id");
    const Json& profile = find_profile(ctx, s.context_id());
    const Json* codes = member(profile, "invitationCodes");
    const Json* code = codes ? member(*codes, id) : nullptr;
    if (code == nullptr || !code->is_string())
        throw MethodError("Der Einladungscode liegt nur auf dem Gerät, auf dem die Einladung erstellt wurde.");
    return *code;
}

Json team_cancel_invitation(MethodContext& ctx, const Json& args) {
    params::require_confirmed(args);
    std::string id(params::text(args, "id"));
    // The service goes first: if it fails, the exception skips forget_code and the still valid
    // code stays available.
    open_session(ctx).cancel_invitation(id);
    forget_code(ctx, id);
    return state(ctx);
}

Json team_revoke_member(MethodContext& ctx, const Json& args) {
    params::require_confirmed(args);
    const Json& id = params::any(args, "id");
    // Guards the get below, which would otherwise fail with a library error instead of a German
    // message.
    if (!id.is_string()) throw MethodError("Dieses Mitglied gibt es nicht mehr.");
    open_session(ctx).revoke_member(id.get<std::string>());
    return state(ctx);
}

Json team_remove(MethodContext& ctx, const Json& args) {
    params::require_confirmed(args);
    std::string id(params::text(args, "id"));
    // Copied because drop removes the record it comes from.
    const Json profile_id = profile_arg(ctx, args, "id").at("id");
    TeamSession& s = ctx.backend().team();
    // Only the session of this very profile is closed; another open store stays open.
    if (s.open() && s.context_id() == id) s.close();
    ctx.local_store().drop(kProfiles, profile_id);
    ctx.commit_local();
    // Files go after the commit, so a failure in between leaves unused files rather than a profile
    // whose files are missing.
    TeamSession::remove_files(ctx.backend().config().data_dir, id);
    return state(ctx);
}

Json team_refresh(MethodContext& ctx, const Json&) {
    ctx.throw_if_stopped();
    TeamSession& s = ctx.backend().team();
    // With the local store open there is nothing to fetch, and the call simply returns the state
    // instead of an error.
    if (s.open()) s.refresh();
    return state(ctx);
}

Json team_retry(MethodContext& ctx, const Json&) {
    open_session(ctx).retry();
    return state(ctx);
}

// Needs a confirmation, unlike team_retry, because it gives up the user's unconfirmed draft.
Json team_discard(MethodContext& ctx, const Json& args) {
    params::require_confirmed(args);
    open_session(ctx).discard();
    return state(ctx);
}

Json team_compare(MethodContext& ctx, const Json&) { return open_session(ctx).compare(); }

// Entries and conflicts are paged independently, each from its own offset, within the comparison
// named by the id.
Json team_comparison_page(MethodContext& ctx, const Json& args) {
    return open_session(ctx).comparison_page(params::any(args, "comparisonId"), offset_of(args, "entryOffset"),
                                             offset_of(args, "conflictOffset"));
}

// Fetches one side of one entry or conflict from a given offset. Kind and side are limited to the
// listed words before the session sees them.
Json team_comparison_value(MethodContext& ctx, const Json& args) {
    std::string kind(params::one_of(args, "kind", {"entry", "conflict"}));
    std::string side(params::one_of(args, "side", {"before", "mine", "theirs"}));
    return open_session(ctx).comparison_value(params::any(args, "comparisonId"), kind,
                                              std::string(params::text(args, "key")), side, offset_of(args, "offset"));
}

// Hands over choices without settling anything, so a client can send them in several portions
// before team_resolve.
Json team_comparison_choices(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "comparisonId");
    open_session(ctx).add_choices(id, params::object(args, "choices"));
    return Json{{"comparisonId", id}};
}

Json team_resolve(MethodContext& ctx, const Json& args) {
    params::require_confirmed(args);
    // The whole argument object is passed on, so the session reads the members it needs for
    // itself.
    open_session(ctx).resolve(args);
    return state(ctx);
}

Json team_edit_begin(MethodContext& ctx, const Json& args) {
    ctx.throw_if_stopped();
    TeamSession& s = ctx.backend().team();
    auto context = text_member(args, "contextId");
    auto base = integer_member(args, "baseRevision");
    // A form may start editing only in the store it was opened for and with a revision to build
    // on. A closed session gives the same text as a changed base, which is why open_session is not
    // used here.
    if (!s.open() || !context || *context != s.context_id() || !base)
        throw MethodError(std::string(team::kChangedBaseText));
    Json out{{"editToken", to_text(s.begin_lease(*base))}};
    if (const Json* id = member(args, "requestId")) out["requestId"] = *id;
    return out;
}

Json team_edit_end(MethodContext& ctx, const Json& args) {
    try {
        // A missing token is passed as empty text. Failures are swallowed because the user is only
        // closing a form and could do nothing about them.
        ctx.backend().team().end_lease(std::string(text_member(args, "editToken").value_or("")));
    } catch (const std::exception&) {
        // The lease runs out by itself.
    }
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
