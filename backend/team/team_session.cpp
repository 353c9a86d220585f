/*
 * Holds one shared document in two states, the one the service last confirmed and the working one
 * that callers change, and moves changes from the second to the first. select() fills both from
 * the service or from the sealed offline copy; commit() stamps the working document and push()
 * seals it to the current keys and sends it. A write that is not confirmed becomes a draft on
 * disk, which retry(), discard() or compare() with resolve() settle later. Requests other than the
 * login and the sign-off in close() pass through call(), which logs in when needed. refresh()
 * replaces the confirmed state, so code that seals or compares calls it first.
 */
#include "backend/team/team_session.hpp"

#include <algorithm>
#include <cstdlib>

#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "backend/store/store_files.hpp"
#include "backend/test_hooks.hpp"
#include "lib/age/age.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend::team {

namespace {

// Upper bounds for one answer about a comparison: 24 entries and 16 conflicts per page, and
// sections of 16384 bytes for a single value.
constexpr std::size_t kEntryPage = 24, kConflictPage = 16, kSectionBytes = 16 * 1024;

// Both names derive from the profile id alone, so remove_files() and has_copy() can find the files
// without opening the profile.
std::string copy_name(const std::string& id) { return id + ".copy.age"; }
std::string draft_name(const std::string& id) { return id + ".draft.age"; }

// Parsed anew at each use, so no parsed key is kept in the session. The result is empty when the
// stored text is not a valid identity, and callers must check for that.
std::optional<age::X25519Identity> identity_of(const Profile& p) { return age::X25519Identity::parse(p.identity); }

// A file sealed to the profile's own key: the offline copy and the draft.
std::vector<std::uint8_t> seal_own(const Profile& p, const Json& value) {
    // The receiving key is derived from the identity, not taken from the profile's recipient
    // field, so open_own() can open the file with the same profile.
    auto identity = identity_of(p);
    if (!identity) throw MethodError("Der Schlüssel dieses Teamzugangs ist beschädigt.");
    auto recipient = identity->recipient();
    JsonText text = dump(value);
    secure::SecureBytes file;
    age::encrypt(std::span<const age::X25519Recipient>(&recipient, 1),
                 secure::as_bytes(std::string_view(text.data(), text.size())), file);
    return std::vector<std::uint8_t>(file.begin(), file.end());
}

// A missing file, a damaged identity, a failed decryption and broken JSON all give the same empty
// result. An offline select() turns that into an error; an online one goes on as if there were no
// draft.
std::optional<Json> open_own(const Profile& p, const StoreFiles& files, const std::string& name) {
    auto identity = identity_of(p);
    auto sealed = files.read(name);
    if (!identity || !sealed) return std::nullopt;
    secure::SecureBytes plain;
    if (age::decrypt(*identity, *sealed, plain) != age::Error::None) return std::nullopt;
    // The last argument turns parse exceptions off; broken text yields a discarded value, which is
    // checked next.
    Json value = Json::parse(plain.begin(), plain.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Copies id, name and role only, so the receiving keys and other fields of a row stay out of the
// context handed to the caller.
Json public_rows(const Json& rows) {
    Json out = Json::array();
    for (const auto& r : rows)
        out.push_back(Json{{"id", r.value("id", "")}, {"name", r.value("name", "")}, {"role", r.value("role", "")}});
    return out;
}

// Only the exact word "conflict" picks the conflicts; another kind falls back to the full list.
const std::vector<Change>& list_of(const std::vector<Change>& entries, const std::vector<Change>& conflicts,
                                   const std::string& kind) {
    return kind == "conflict" ? conflicts : entries;
}

}  // namespace

// A profile needs a non-empty id and identity. Address, store and recipient may be absent and then
// stay empty.
std::optional<Profile> profile_of(const Json& record) {
    Profile p;
    // Returns true only for a non-empty text. An empty one is still copied, which matters only to
    // the optional fields, whose result is ignored.
    auto read = [&](const char* key, std::string& out) {
        auto v = text_member(record, key);
        if (v) out = std::string(*v);
        return v.has_value() && !v->empty();
    };
    if (!read("id", p.id) || !read("identity", p.identity)) return std::nullopt;
    read("address", p.address);
    read("storeId", p.store);
    read("recipient", p.recipient);
    return p;
}

TeamSession::TeamSession(std::filesystem::path data_dir, std::function<std::stop_token()> session)
    : dir_(data_dir / "team"), session_(std::move(session)) {
    // Only tests change the interval (0 turns polling off, so that they decide when news arrive).
    if (const char* v = test_hook("TRELVIK_TEAM_POLL_SECONDS"); v != nullptr && *v != '\0')
        poll_seconds_ = std::atoi(v);
}

// The tick counter comes last in the condition, so it moves only while a store is open online and
// polling is on. With the interval of 15, calls 1 to 14 return false and call 15 returns true and
// starts again at 0.
bool TeamSession::poll_due() {
    if (!open_ || offline_ || poll_seconds_ <= 0 || ++poll_ticks_ < poll_seconds_) return false;
    poll_ticks_ = 0;
    return true;
}

std::string TeamSession::context_id() const { return open_ ? profile_.id : std::string(kLocalContextId); }

// The revision shown is that of the working document, so with a draft it is the draft's.
// begin_lease() compares a form's base with this same number. An unreachable service or a conflict
// does not make the store read-only, since such changes can still be kept as a draft.
Json TeamSession::context(Json profiles) const {
    Json members = public_rows(members_), invitations = public_rows(invitations_);
    bool read_only = offline_ || role_ == "reader" || connection_ == "revoked";
    return Json{{"id", profile_.id},
                {"name", name_},
                {"shared", true},
                {"readOnly", read_only},
                {"revision", document_revision(working_)},
                {"role", role_},
                {"connection", connection_},
                {"pending", draft_ ? "write" : ""},
                {"pendingDetails", Json::object()},
                {"memberId", member_id_},
                {"members", std::move(members)},
                {"invitations", std::move(invitations)},
                {"profiles", std::move(profiles)}};
}

// Needs only profile_ to be set, not open_, because select() uses it before the store counts as
// open. With no token it logs in first; on a 401 it logs in again and repeats the request once. A
// second 401 goes back to the caller, so there is no login loop.
ServiceReply TeamSession::call(std::string_view verb, const std::string& path, const Json* body) {
    if (offline_) throw MethodError("Die Offline-Kopie ist schreibgeschützt. Zum Ändern den Bestand online öffnen.");
    TeamClient client(profile_.address, session_ ? session_() : std::stop_token());
    ServiceReply reply;
    if (!token_.empty()) reply = client.call(verb, path, body, token_);
    if (token_.empty() || reply.status == 401) {
        ServiceReply login_reply = login();
        // The caller gets the failed login's reply in place of its own, so its error code and text
        // are the ones shown.
        if (!login_reply.ok()) return login_reply;
        reply = client.call(verb, path, body, token_);
    }
    if (reply.code() == "revoked") connection_ = "revoked";
    return reply;
}

// Proves possession of the key: the service answers with a challenge sealed to the recipient, and
// its decrypted content becomes the bearer token for later calls. A refused request is returned as
// a reply, while a challenge that cannot be opened throws.
ServiceReply TeamSession::login() {
    TeamClient client(profile_.address, session_ ? session_() : std::stop_token());
    Json body{{"recipient", profile_.recipient}};
    ServiceReply reply = client.call("POST", "/v1/stores/" + profile_.store + "/challenge", &body);
    if (!reply.ok()) {
        if (reply.code() == "revoked") connection_ = "revoked";
        return reply;
    }
    auto challenge = text_member(reply.body, "challenge");
    auto sealed = challenge ? base64::decode(*challenge) : std::nullopt;
    auto identity = identity_of(profile_);
    secure::SecureBytes token;
    if (!sealed || !identity || age::decrypt(*identity, *sealed, token, 256) != age::Error::None)
        throw MethodError(
            "Die Anmeldung beim Teamdienst ist fehlgeschlagen: die Antwort passt nicht zu diesem Schlüssel.");
    secure::wipe(token_);
    token_.assign(token.begin(), token.end());
    return reply;
}

void TeamSession::fail(const ServiceReply& reply) { throw MethodError(reply.error()); }

// Collects the keys a new version of the document is sealed to, from members and open invitations,
// without empty keys or duplicates. `without` filters the rows but not `extra`. With members A and
// B and invitee C, recipients({}, B) gives A and C, and recipients(D) gives A, B, C and D.
std::vector<std::string> TeamSession::recipients(const std::string& extra, const std::string& without) const {
    std::vector<std::string> out;
    for (const Json* rows : {&members_, &invitations_})
        for (const auto& r : *rows) {
            std::string key = r.value("recipient", "");
            if (!key.empty() && key != without && std::find(out.begin(), out.end(), key) == out.end())
                out.push_back(key);
        }
    if (!extra.empty() && std::find(out.begin(), out.end(), extra) == out.end()) out.push_back(extra);
    return out;
}

// Dumps the document, encrypts it for the parsed keys and encodes it as base64 so that it fits
// into a JSON body. unseal() takes the same steps in reverse.
std::string TeamSession::seal(const Json& doc, const std::vector<std::string>& recipients) {
    std::vector<age::X25519Recipient> keys;
    for (const auto& r : recipients)
        if (auto k = age::X25519Recipient::parse(r)) keys.push_back(*k);
    JsonText text = dump(doc);
    secure::SecureBytes file;
    if (age::encrypt(keys, secure::as_bytes(std::string_view(text.data(), text.size())), file) != age::Error::None)
        throw MethodError("Der gemeinsame Bestand konnte nicht verschlüsselt werden.");
    return base64::encode(file);
}

// Empty when the base64, the identity, the decryption, the JSON or the document's form fails.
// Callers decide what that means: select() and refresh() take it as lost access when the document
// came from the service.
std::optional<Json> TeamSession::unseal(const std::string& document) const {
    auto sealed = base64::decode(document);
    auto identity = identity_of(profile_);
    if (!sealed || !identity) return std::nullopt;
    secure::SecureBytes plain;
    if (age::decrypt(*identity, *sealed, plain) != age::Error::None) return std::nullopt;
    Json doc = Json::parse(plain.begin(), plain.end(), nullptr, false);
    if (doc.is_discarded() || !normalise_document(doc)) return std::nullopt;
    return doc;
}

// Fields that are absent leave the current values alone, so a partial answer does not clear the
// member list. The offline copy is read through here too, so save_copy() must write the same key
// names.
void TeamSession::apply_listing(const Json& body) {
    name_ = body.value("name", name_);
    role_ = body.value("role", role_);
    member_id_ = body.value("memberId", member_id_);
    if (body.contains("members")) members_ = body["members"];
    if (body.contains("invitations")) invitations_ = body["invitations"];
}

void TeamSession::select(const Profile& profile, bool offline) {
    // Must come first: it signs off with the old profile and token and clears the old documents
    // before the new profile takes their place.
    close();
    profile_ = profile;
    StoreFiles files(dir_);
    if (offline) {
        auto copy = open_own(profile_, files, copy_name(profile_.id));
        if (!copy) throw MethodError("Für diesen gemeinsamen Bestand gibt es keine lesbare Offline-Kopie.");
        // The copy is sealed twice: the file to the profile's own key, and inside it the document
        // exactly as it was sealed for the service. Both layers must open.
        auto doc = unseal((*copy).value("document", ""));
        if (!doc) throw MethodError("Die Offline-Kopie lässt sich mit diesem Schlüssel nicht öffnen.");
        apply_listing(*copy);
        confirmed_ = *doc;
        confirmed_revision_ = copy->value("revision", std::int64_t{0});
        working_ = confirmed_;
        offline_ = true;
        connection_ = "offline";
        // Set only once the document has been opened, so a failure above leaves the store closed.
        open_ = true;
        return;
    }
    ServiceReply reply = call("GET", "/v1/stores/" + profile_.store);
    if (!reply.ok()) {
        token_.clear();
        fail(reply);
    }
    apply_listing(reply.body);
    // The listing may still arrive after the document has been sealed without this key, so an
    // unreadable document is reported as withdrawn access.
    auto doc = unseal(reply.body.value("document", ""));
    if (!doc) {
        connection_ = "revoked";
        throw MethodError(
            "Der gemeinsame Bestand ist nicht mehr für deinen Schlüssel verschlüsselt; der Zugang wurde entzogen.");
    }
    confirmed_ = std::move(*doc);
    confirmed_revision_ = reply.body.value("revision", std::int64_t{0});
    confirmed_sealed_ = reply.body.value("document", "");
    working_ = confirmed_;
    connection_ = "online";
    open_ = true;
    // Has to follow the assignments above, since it writes the confirmed revision and the sealed
    // text to disk.
    save_copy();
    // A draft left from an earlier session becomes the working document again, together with its
    // base and operation id, so retry() can continue the same write.
    if (auto draft = open_own(profile_, files, draft_name(profile_.id))) {
        draft_ = true;
        draft_before_ = (*draft)["before"];
        working_ = (*draft)["mine"];
        draft_mine_ = working_;
        draft_base_ = draft->value("base", std::int64_t{0});
        draft_operation_ = draft->value("operation", "");
        // A draft based on revision 7 while the service is at 9 cannot be sent as it is; it has to
        // be compared and merged first.
        if (draft_base_ != confirmed_revision_) connection_ = "conflict";
    }
}

// The sign-off needs address, store and token, so it runs before they are cleared. It is a best
// effort: its reply is ignored and exceptions are swallowed, because this method must not throw.
// The copy and the draft stay on disk for the next select().
void TeamSession::close() noexcept {
    if (open_ && !token_.empty()) {
        try {
            TeamClient(profile_.address).call("DELETE", "/v1/stores/" + profile_.store + "/session", nullptr, token_);
        } catch (...) {
        }
    }
    secure::wipe(token_);
    open_ = offline_ = draft_ = false;
    profile_ = Profile{};
    name_.clear();
    role_.clear();
    member_id_.clear();
    connection_.clear();
    members_ = Json::array();
    invitations_ = Json::array();
    confirmed_ = working_ = draft_before_ = draft_mine_ = Json();
    confirmed_sealed_.clear();
    comparison_.reset();
}

// Stores the sealed text as received or sent, not the plain document. It must therefore run after
// confirmed_sealed_ and confirmed_revision_ have been updated together.
void TeamSession::save_copy() {
    Json copy{{"revision", confirmed_revision_}, {"name", name_},       {"role", role_},
              {"memberId", member_id_},          {"members", members_}, {"invitations", invitations_},
              {"document", confirmed_sealed_}};
    StoreFiles(dir_).replace(copy_name(profile_.id), seal_own(profile_, copy), StoreFiles::Keep::Nothing);
}

void TeamSession::save_draft() {
    // Keeps in memory what the file holds, because rollback() returns to this state.
    draft_mine_ = working_;
    Json draft{{"before", draft_before_}, {"mine", working_}, {"base", draft_base_}, {"operation", draft_operation_}};
    StoreFiles(dir_).replace(draft_name(profile_.id), seal_own(profile_, draft), StoreFiles::Keep::Nothing);
}

// Leaves the working document and draft_base_ alone: callers set the first themselves, and
// commit() sets the base anew when there is no draft.
void TeamSession::drop_draft() {
    draft_ = false;
    draft_before_ = draft_mine_ = Json();
    draft_operation_.clear();
    StoreFiles(dir_).remove({draft_name(profile_.id)});
}

// Sends the working document and sorts the outcome. On success it becomes the confirmed document
// and the draft goes. A "forbidden" or "invalid" answer creates no draft. Every other failed
// reply, from no connection to a conflict, first saves the draft and then throws, so the change
// survives the error.
void TeamSession::push(const std::string& operation) {
    std::string sealed = seal(working_, recipients());
    // The base revision lets the service detect that someone else wrote in between, which it
    // reports as "conflict". The operation id marks repeated attempts at the same write.
    Json body{{"baseRevision", draft_base_}, {"document", sealed}, {"operation", operation}};
    ServiceReply reply = call("PUT", "/v1/stores/" + profile_.store + "/document", &body);
    if (reply.ok()) {
        confirmed_ = working_;
        confirmed_revision_ = reply.body.value("revision", draft_base_ + 1);
        // The sealed text was copied into the body above, so it can be moved here and kept for the
        // offline copy without encrypting again.
        confirmed_sealed_ = std::move(sealed);
        connection_ = "online";
        drop_draft();
        save_copy();
        return;
    }
    if (reply.code() == "forbidden" || reply.code() == "invalid") {
        // Refused for good (a reader's write): nothing to keep.
        if (!draft_) working_ = confirmed_;
        fail(reply);
    }
    draft_ = true;
    draft_operation_ = operation;
    save_draft();
    if (reply.status == 0) {
        connection_ = "unreachable";
        throw MethodError(std::string(kUnreachableText));
    }
    if (reply.code() == "conflict") {
        connection_ = "conflict";
        throw MethodError(
            "Der gemeinsame Bestand wurde inzwischen geändert. Deine Änderung bleibt als Entwurf erhalten; unter "
            "Arbeitsbereiche „Änderungen vergleichen“ wählen.");
    }
    fail(reply);
}

// The first change after a confirmed state fixes the draft's starting document and base. Later
// commits on an unsent draft keep both, so all its changes go out as one revision: with base 7,
// the first and the second attempt are both stamped 8. Touched records get the same number as the
// document.
void TeamSession::commit(std::span<const std::string> touched) {
    if (offline_) throw MethodError("Die Offline-Kopie ist schreibgeschützt. Zum Ändern den Bestand online öffnen.");
    if (!draft_) {
        draft_before_ = confirmed_;
        draft_base_ = confirmed_revision_;
    }
    const std::int64_t next = draft_base_ + 1;
    working_["revision"] = next;
    for (const auto& key : touched) set_record_revision(working_, key, next);
    push(random_hex(16));
}

// When push() kept the change as a draft, draft_mine_ already contains it, so rolling back does
// not lose it. A refused write was not saved there and is undone.
void TeamSession::rollback() { working_ = draft_ ? draft_mine_ : confirmed_; }

// A failed request does not throw here; it leaves the last confirmed state in place, and the
// caller goes on with that. The document is replaced only when the answer contains one.
bool TeamSession::refresh() {
    if (!open_ || offline_) return false;
    std::string before_role = role_, before_connection = connection_;
    ServiceReply reply = call("GET", "/v1/stores/" + profile_.store + "?known=" + std::to_string(confirmed_revision_));
    if (!reply.ok()) {
        // Only "online" turns into "unreachable"; a known conflict or withdrawn access is not
        // covered up by a lost connection.
        if (reply.status == 0 && connection_ == "online") connection_ = "unreachable";
        return connection_ != before_connection && connection_ == "revoked";
    }
    apply_listing(reply.body);
    if (connection_ == "unreachable") connection_ = "online";
    if (reply.body.contains("document")) {
        // Opened before anything is replaced, so a document sealed without this key leaves the
        // last readable one in memory and in the offline copy.
        auto doc = unseal(reply.body.value("document", ""));
        if (!doc) {
            connection_ = "revoked";
        } else {
            confirmed_ = std::move(*doc);
            confirmed_revision_ = reply.body.value("revision", confirmed_revision_);
            confirmed_sealed_ = reply.body.value("document", "");
            // With a draft the working document stays untouched; only the confirmed side moves,
            // which compare() later sets against it.
            if (!draft_) working_ = confirmed_;
            save_copy();
        }
    }
    // Judged again after each successful read: a draft with base 7 is in conflict as soon as the
    // confirmed revision is 8.
    if (draft_ && connection_ != "revoked") connection_ = draft_base_ == confirmed_revision_ ? "online" : "conflict";
    return role_ != before_role || (connection_ == "revoked" && before_connection != "revoked");
}

// Makes an invitation and fills `code` for handing on. The listing is read first, because the
// document must be sealed to all current keys plus the invitee's.
std::string TeamSession::invite(const std::string& name, const std::string& recipient, const std::string& role,
                                std::int64_t hours, InvitationCode& code) {
    refresh();
    // The secret exists only in the code; the service receives its hash. It is made once, outside
    // the loop, so both attempts belong to the same code.
    code = InvitationCode{profile_.address, profile_.store, "", random_hex(32)};
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The confirmed document, sealed to the invitee as well: the draft stays local.
        Json body{{"name", name},
                  {"recipient", recipient},
                  {"role", role},
                  {"hours", hours},
                  {"secretHash", sha256_hex(code.secret)},
                  {"baseRevision", confirmed_revision_},
                  {"document", seal(confirmed_, recipients(recipient))},
                  {"operation", random_hex(16)}};
        ServiceReply reply = call("POST", "/v1/stores/" + profile_.store + "/invitations", &body);
        if (reply.ok()) {
            code.invitation = reply.body.value("invitationId", "");
            refresh();
            return code.invitation;
        }
        // Only a first conflict is worth another try: the refresh brings the new revision,
        // document and members, and the next pass builds the body from them. fail() does not
        // return.
        if (reply.code() != "conflict" || attempt == 1) fail(reply);
        refresh();
    }
    // Not reached, since the second pass either returns or throws; it only satisfies the return
    // type.
    return {};
}

void TeamSession::cancel_invitation(const std::string& id) {
    // Brings the invitation list up to date, as the invitee's key is looked up there and then left
    // out of the new sealing.
    refresh();
    std::string recipient;
    for (const auto& i : invitations_)
        if (i.value("id", "") == id) recipient = i.value("recipient", "");
    for (int attempt = 0; attempt < 2; ++attempt) {
        Json body{{"baseRevision", confirmed_revision_}, {"document", seal(confirmed_, recipients({}, recipient))}};
        ServiceReply reply = call("DELETE", "/v1/stores/" + profile_.store + "/invitations/" + id, &body);
        if (reply.ok()) break;
        if (reply.code() != "conflict" || attempt == 1) fail(reply);
        refresh();
    }
    // The service's revision has moved with the new sealing; without this read the next write
    // would start from an outdated base.
    refresh();
}

void TeamSession::revoke_member(const std::string& id) {
    if (id == member_id_) throw MethodError("Den eigenen Zugang kann man nicht entziehen.");
    refresh();
    std::string recipient;
    for (const auto& m : members_)
        if (m.value("id", "") == id) recipient = m.value("recipient", "");
    // Without a key to leave out, the document would be sealed to everyone still listed, so an
    // unknown id must stop here.
    if (recipient.empty()) throw MethodError("Dieses Mitglied gibt es nicht mehr.");
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The remaining members' keys only: the revoked key opens no later revision.
        Json body{{"baseRevision", confirmed_revision_}, {"document", seal(confirmed_, recipients({}, recipient))}};
        ServiceReply reply = call("DELETE", "/v1/stores/" + profile_.store + "/members/" + id, &body);
        if (reply.ok()) break;
        if (reply.code() != "conflict" || attempt == 1) fail(reply);
        refresh();
    }
    refresh();
}

// Forms carry the document's own revision, the one write stamps and record revisions
// count in. The service counts its own: inviting, cancelling an invitation and revoking
// a member re-seal the document and move that count on while the document stays as it
// was. So the form's base is checked against the document shown here, and the lease is
// taken on the service revision that document was confirmed at.
std::string TeamSession::begin_lease(std::int64_t base_revision) {
    if (offline_) throw MethodError("Die Offline-Kopie ist schreibgeschützt.");
    // The form's base is checked before each request, because the refresh between the two may have
    // brought in another person's write.
    auto request = [&] {
        if (base_revision != document_revision(working_)) throw MethodError(std::string(kChangedBaseText));
        Json body{{"baseRevision", confirmed_revision_}};
        return call("POST", "/v1/stores/" + profile_.store + "/leases", &body);
    };
    ServiceReply reply = request();
    // Example: the form shows document revision 10 and the service is at 12. An invitation moves
    // it to 13, the lease is refused, the refresh finds the document still at 10, and the second
    // request succeeds with 13. Had someone written instead, the document would be stamped 13 and
    // the base check would throw.
    if (reply.code() == "conflict") {
        // The service moved on. Asked once more only when the re-read shows a membership
        // change, which leaves the document, and so the form, as it was.
        const std::int64_t seen = confirmed_revision_;
        refresh();
        // If the re-read brought no newer revision, asking again would change nothing, and the
        // conflict is reported below.
        if (confirmed_revision_ != seen) reply = request();
    }
    if (!reply.ok()) fail(reply);
    return reply.body.value("editToken", "");
}

// The reply is not looked at, so a refused release raises no error; with no open online store or
// an empty token nothing is sent.
void TeamSession::end_lease(const std::string& token) {
    if (!open_ || offline_ || token.empty()) return;
    call("DELETE", "/v1/stores/" + profile_.store + "/leases/" + token);
}

void TeamSession::retry() {
    // Updates the member list first, so the draft is sealed to the current keys. The draft's base
    // stays as it was, so a newer revision on the service still ends in a conflict.
    refresh();
    if (!draft_) return;
    // The same operation again: when the first attempt was stored and only its answer
    // was lost, the service says so and nothing is written twice.
    push(draft_operation_.empty() ? random_hex(16) : draft_operation_);
}

// The draft goes first, so that refresh() may overwrite the working document. The assignment after
// it is needed when the answer held no document or the service was not reached.
void TeamSession::discard() {
    if (draft_) drop_draft();
    comparison_.reset();
    refresh();
    working_ = confirmed_;
    // refresh() judges conflicts only while there is a draft, so the old mark has to be cleared
    // here.
    if (connection_ == "conflict") connection_ = "online";
}

// Compares three documents: the one the draft started from, the draft, and the freshly read
// confirmed one. Each run gets a new id, which makes pages and choices of an earlier comparison
// invalid.
Json TeamSession::compare() {
    if (!draft_) throw MethodError("Es gibt keinen unbestätigten Entwurf zum Vergleichen.");
    refresh();
    Comparison c;
    c.id = random_hex(8);
    c.theirs_revision = confirmed_revision_;
    for (auto& change : compare_documents(draft_before_, working_, confirmed_)) {
        // Conflicts are copied before the entry is moved, so they appear in both lists: five
        // changes with two conflicts give totals of 5 and 2.
        if (change.conflict()) c.conflicts.push_back(change);
        c.entries.push_back(std::move(change));
    }
    comparison_ = std::move(c);
    return comparison_page(comparison_->id, 0, 0);
}

// Entries and conflicts page independently. Offsets past the end are clamped: with 30 entries,
// offset 24 returns the last 6, while offset 40 returns none and reports 30.
Json TeamSession::comparison_page(const Json& id, std::size_t entry_offset, std::size_t conflict_offset) const {
    if (!comparison_ || comparison_->id != id)
        throw MethodError("Dieser Vergleich ist nicht mehr aktuell. Bitte „Vergleich aktualisieren“ wählen.");
    auto page = [](const std::vector<Change>& list, std::size_t offset, std::size_t size) {
        Json out = Json::array();
        for (std::size_t i = std::min(offset, list.size()); i < list.size() && out.size() < size; ++i)
            out.push_back(change_record(list[i]));
        return out;
    };
    const Comparison& c = *comparison_;
    return Json{{"comparisonId", c.id},
                {"pendingId", draft_operation_},
                {"currentRevision", c.theirs_revision},
                {"entries", page(c.entries, entry_offset, kEntryPage)},
                {"entryOffset", std::min(entry_offset, c.entries.size())},
                {"entriesTotal", c.entries.size()},
                {"conflicts", page(c.conflicts, conflict_offset, kConflictPage)},
                {"conflictOffset", std::min(conflict_offset, c.conflicts.size())},
                {"conflictsTotal", c.conflicts.size()}};
}

Json TeamSession::comparison_value(const Json& id, const std::string& kind, const std::string& key,
                                   const std::string& side, std::size_t offset) const {
    if (!comparison_ || comparison_->id != id)
        throw MethodError("Dieser Vergleich ist nicht mehr aktuell. Bitte „Vergleich aktualisieren“ wählen.");
    for (const auto& change : list_of(comparison_->entries, comparison_->conflicts, kind)) {
        if (change.key != key) continue;
        // A side other than "before" or "mine" is read as the service's version.
        const std::optional<Json>& value = side == "before" ? change.before
                                           : side == "mine" ? change.mine
                                                            : change.theirs;
        // Absence is tested before secrecy, so a missing hidden value shows as missing; an
        // existing one is replaced by a fixed text and its content is not returned.
        std::string text = !value ? "Nicht vorhanden" : change.hidden ? "Geheimer Inhalt" : value_text(*value);
        Json section = value_section(text, offset, kSectionBytes);
        section["kind"] = kind;
        section["key"] = key;
        section["side"] = side;
        return Json{{"comparisonId", comparison_->id}, {"value", std::move(section)}};
    }
    throw MethodError("Diesen Eintrag gibt es im Vergleich nicht.");
}

// Choices add up over several calls, and a later one for the same key replaces the earlier. Values
// that are not text are skipped.
void TeamSession::add_choices(const Json& id, const Json& choices) {
    if (!comparison_ || comparison_->id != id)
        throw MethodError("Dieser Vergleich ist nicht mehr aktuell. Bitte „Vergleich aktualisieren“ wählen.");
    if (!choices.is_object()) throw MethodError("Ungültige Anfrage: \"choices\" ist kein Objekt.");
    for (auto it = choices.begin(); it != choices.end(); ++it)
        if (it->is_string()) comparison_->choices[it.key()] = it->get<std::string>();
}

// Takes the choices either from the comparison held here, named by its id, or directly from the
// request along with the revision they were made against.
void TeamSession::resolve(const Json& args) {
    if (!draft_) throw MethodError("Es gibt keinen unbestätigten Entwurf mehr.");
    if (role_ == "reader") throw MethodError("Mit der Rolle Lesen lassen sich keine Bestandsdaten ändern.");
    std::map<std::string, std::string> choices;
    std::int64_t theirs_revision = 0;
    if (const Json* id = member(args, "comparisonId"); id && !id->is_null()) {
        if (!comparison_ || comparison_->id != *id)
            throw MethodError("Dieser Vergleich ist nicht mehr aktuell. Bitte „Vergleich aktualisieren“ wählen.");
        choices = comparison_->choices;
        theirs_revision = comparison_->theirs_revision;
    } else {
        // A missing revision becomes -1, which makes the check below refuse the request rather
        // than merge against an unknown state.
        theirs_revision = integer_member(args, "remoteRevision").value_or(-1);
        if (const Json* c = member(args, "choices"); c && c->is_object())
            for (auto it = c->begin(); it != c->end(); ++it)
                if (it->is_string()) choices[it.key()] = it->get<std::string>();
    }
    // A poll may have replaced the confirmed document since the comparison; choices made against
    // the old one must not be applied to the new.
    if (theirs_revision != confirmed_revision_)
        throw MethodError(
            "Der gemeinsame Stand hat sich seit dem Vergleich geändert. Bitte „Vergleich aktualisieren“ wählen.");
    Json merged;
    try {
        // Merged into a separate value, so choices that are rejected leave the draft, its base and
        // the comparison as they were.
        merged = merge_documents(draft_before_, working_, confirmed_, choices);
    } catch (const std::invalid_argument& e) {
        throw MethodError(e.what());
    }
    // The merge becomes a draft on top of the current revision, then goes out.
    draft_before_ = confirmed_;
    // Moving the base is what lets the merged write pass: with the old base the service would
    // report the same conflict again. At confirmed revision 9 the merge goes out with base 9,
    // stamped 10.
    draft_base_ = confirmed_revision_;
    working_ = std::move(merged);
    working_["revision"] = draft_base_ + 1;
    comparison_.reset();
    // The content differs from the earlier attempt, so it needs its own operation id; under the
    // old one it could be taken for a repeat.
    push(random_hex(16));
}

// Works from the paths alone, without an open session, and does nothing when the team folder does
// not exist.
void TeamSession::remove_files(const std::filesystem::path& data_dir, const std::string& profile_id) {
    std::error_code ec;
    if (!std::filesystem::exists(data_dir / "team", ec)) return;
    StoreFiles(data_dir / "team").remove({copy_name(profile_id), draft_name(profile_id)});
}

// Tells only that the file exists. Whether it can be opened shows in select(), which may still
// refuse it.
bool TeamSession::has_copy(const std::filesystem::path& data_dir, const std::string& profile_id) {
    std::error_code ec;
    return std::filesystem::exists(data_dir / "team" / copy_name(profile_id), ec);
}

}  // namespace trelvik::backend::team
