#include "team-service/service.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

#include "lib/age/age.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::team {

namespace {

// A refused request: status, machine-readable code, and the German text the user reads.
struct Refusal {
    int status;
    std::string code;
    std::string text;
};

[[noreturn]] void refuse(int status, std::string code, std::string text) {
    throw Refusal{status, std::move(code), std::move(text)};
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("random");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string text_of(const json& body, const char* key, const char* label) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        refuse(400, "invalid", std::string("Ungültige Anfrage an den Teamdienst: ") + label + " fehlt.");
    return it->get<std::string>();
}

std::int64_t integer_of(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer())
        refuse(400, "invalid", std::string("Ungültige Anfrage an den Teamdienst: \"") + key + "\" fehlt.");
    return it->get<std::int64_t>();
}

std::string recipient_of(const json& body) {
    std::string text = text_of(body, "recipient", "der Empfangsschlüssel");
    if (!age::X25519Recipient::parse(text))
        refuse(400, "invalid", "Der Empfangsschlüssel ist kein gültiger öffentlicher Schlüssel (age1…).");
    return text;
}

std::string role_of(const json& body) {
    std::string role = text_of(body, "role", "die Rolle");
    if (role != "reader" && role != "editor" && role != "admin")
        refuse(400, "invalid", "Unbekannte Rolle. Erlaubt sind Lesen, Bearbeiten und Administration.");
    return role;
}

// A document is an age file in Base64; only its form is checked, never its content.
bool is_document(std::string_view text) {
    auto size = base64::decoded_size(text);
    return size && *size >= 20;
}

std::string document_of(const json& body) {
    std::string text = text_of(body, "document", "das Dokument");
    if (!is_document(text)) refuse(400, "invalid", "Das Dokument ist keine verschlüsselte Datei.");
    return text;
}

struct Member {
    std::string id, name, role, recipient;
};

const std::string kBootstrapKey = "bootstrap";

// A text the service may store or look up: UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF) without a NUL. PostgreSQL cuts a text parameter at a NUL
// and refuses invalid UTF-8; SQLite keeps both: neither may reach a database.
bool clean_text(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code, least;
        if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07, least = 0x10000;
        else return false;
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Every text of a request, path, token and body (names and values at any depth), is
// checked once here, before any route reads it.
bool clean_request(const ServiceRequest& request) {
    for (const auto& part : request.path)
        if (!clean_text(part)) return false;
    if (!clean_text(request.bearer)) return false;
    std::vector<const json*> pending{&request.body};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            if (!clean_text(value->get_ref<const std::string&>())) return false;
        } else if (value->is_object()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                if (!clean_text(it.key())) return false;
                pending.push_back(&it.value());
            }
        } else if (value->is_array()) {
            for (const auto& element : *value) pending.push_back(&element);
        }
    }
    return true;
}

std::string hash_bootstrap(const std::string& salt, const std::string& key) { return sha256_hex(salt + ":" + key); }

}  // namespace

DbPool::Lease DbPool::take() {
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        generation = generation_;
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(db), generation);
        }
    }
    return Lease(*this, open_db(address_), generation);
}

void DbPool::give_back(std::unique_ptr<Db> db, std::uint64_t generation, bool failed) {
    if (!failed) db->rollback();
    std::vector<std::unique_ptr<Db>> closed;  // closed outside the lock
    std::lock_guard<std::mutex> guard(mutex_);
    if (failed) {
        if (generation == generation_) {
            ++generation_;
            closed.swap(idle_);
        }
        closed.push_back(std::move(db));
        return;
    }
    if (generation != generation_) {
        closed.push_back(std::move(db));
        return;
    }
    idle_.push_back(std::move(db));
}

TeamService::TeamService(DbPool& pool, const std::optional<std::string>& bootstrap_key, ServiceOptions options)
    : pool_(pool), options_(std::move(options)) {
    auto db = pool_.take();
    db->create_schema();
    WriteTransaction tx(*db);
    auto rows = db->run("SELECT value FROM meta WHERE key = $1", {kBootstrapKey});
    if (rows.empty()) {
        if (!bootstrap_key || bootstrap_key->size() < kMinBootstrapKeyLength)
            throw DbError(
                "Beim ersten Start braucht der Teamdienst einen Initialisierungsschlüssel mit mindestens 16 "
                "Zeichen (--bootstrap-key-file oder TRELVIK_TEAM_BOOTSTRAP_KEY).");
        std::string salt = random_hex(16);
        db->run("INSERT INTO meta (key, value) VALUES ($1, $2)",
                {kBootstrapKey, salt + ":" + hash_bootstrap(salt, *bootstrap_key)});
    }
    tx.commit();
}

std::int64_t TeamService::now() const {
    if (options_.now) return options_.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// The compare-and-swap of the document: $1 the store, $2 the base revision, $3 the
// document, $4 the operation id (empty: none).
const std::string kSwapDocument =
    "UPDATE stores SET revision = revision + 1, document = $3 WHERE id = $1 AND revision = $2 AND NOT EXISTS "
    "(SELECT 1 FROM operations WHERE store = $1 AND id = $4)";
// Added to the swap where it runs before the session is checked: only for a live session
// ($5 its token's hash, $6 now) of a member who may write.
const std::string kWhileSessionMayWrite =
    " AND EXISTS (SELECT 1 FROM sessions se JOIN members m ON m.store = se.store AND m.id = se.member WHERE "
    "se.token_hash = $5 AND se.store = $1 AND se.expires > $6 AND m.role IN ('editor', 'admin'))";

class Handler {
public:
    Handler(Db& db, const ServiceRequest& request, const ServiceOptions& options, std::int64_t now)
        : db_(db), req_(request), options_(options), now_(now) {}

    // Admitting: the routes that need no session let anyone send, the others need the
    // session of a member of the store. The route itself runs only later, with the body.
    ServiceResponse admit() {
        const auto& p = req_.path;
        if (p.size() < 3 || p[0] != "v1" || p[1] != "stores") return {200, json::object()};
        if (p.size() == 4 && (p[3] == "challenge" || p[3] == "join")) return {200, json::object()};
        store_ = p[2];
        look_up();
        authenticate();
        return {200, json::object()};
    }

    ServiceResponse run() {
        const auto& p = req_.path;
        if (p.size() < 2 || p[0] != "v1" || p[1] != "stores")
            refuse(404, "unknown", "Unbekannte Adresse beim Teamdienst.");
        if (p.size() == 2 && req_.verb == "POST") return create_store();
        if (p.size() < 3) refuse(404, "unknown", "Unbekannte Adresse beim Teamdienst.");
        store_ = p[2];
        bool read = p.size() == 3 && req_.verb == "GET";
        if (p.size() == 4 && p[3] == "document" && req_.verb == "PUT")
            if (auto answer = write_with_look_up()) return std::move(*answer);
        if (read) {
            // The members and invitations come along, for a caller that turns out to be one.
            auto results = db_.run_all({look_up_statement(), listing_statement()});
            take_found(std::move(results[0].rows));
            listing_ = std::move(results[1].rows);
        } else {
            look_up();
        }
        if (p.size() == 4 && p[3] == "challenge" && req_.verb == "POST") return challenge();
        if (p.size() == 4 && p[3] == "join" && req_.verb == "POST") return join();

        authenticate();
        if (read) return read_store();
        if (p.size() == 4 && p[3] == "document" && req_.verb == "PUT") return write_document();
        if (p.size() == 4 && p[3] == "invitations" && req_.verb == "POST") return invite();
        if (p.size() == 5 && p[3] == "invitations" && req_.verb == "DELETE") return cancel_invitation(p[4]);
        if (p.size() == 5 && p[3] == "members" && req_.verb == "DELETE") return revoke_member(p[4]);
        if (p.size() == 4 && p[3] == "leases" && req_.verb == "POST") return begin_lease();
        if (p.size() == 5 && p[3] == "leases" && req_.verb == "DELETE") return end_lease(p[4]);
        if (p.size() == 4 && p[3] == "session" && req_.verb == "DELETE") return end_session();
        refuse(404, "unknown", "Unbekannte Adresse beim Teamdienst.");
    }

private:
    ServiceResponse create_store() {
        const json& b = req_.body;
        std::string bootstrap = text_of(b, "bootstrap", "der Initialisierungsschlüssel");
        std::string name = text_of(b, "name", "der Name des Arbeitsbereichs");
        std::string member_name = text_of(b, "memberName", "dein Name");
        std::string recipient = recipient_of(b);
        std::string document = document_of(b);
        auto stored = db_.run("SELECT value FROM meta WHERE key = $1", {kBootstrapKey});
        std::string value = stored.empty() ? std::string() : stored[0].text(0);
        auto colon = value.find(':');
        if (colon == std::string::npos ||
            !same_secret(hash_bootstrap(value.substr(0, colon), bootstrap), value.substr(colon + 1)))
            refuse(403, "bootstrap", "Der Initialisierungsschlüssel des Teamdienstes ist falsch.");
        std::string store = random_hex(16), member = random_hex(8);
        WriteTransaction tx(db_);
        db_.run("INSERT INTO stores (id, name, revision, document) VALUES ($1, $2, 1, $3)", {store, name, document});
        db_.run("INSERT INTO members (store, id, name, role, recipient) VALUES ($1, $2, $3, 'admin', $4)",
                {store, member, member_name, recipient});
        tx.commit();
        return {201, json{{"storeId", store}, {"memberId", member}, {"revision", 1}}};
    }

    // The session token, sealed to the member's receiving key: only its holder reads it.
    ServiceResponse challenge() {
        std::string recipient = recipient_of(req_.body);
        auto rows = db_.run("SELECT id FROM members WHERE store = $1 AND recipient = $2", {store_, recipient});
        if (rows.empty())
            refuse(403, "revoked", "Dieser Empfangsschlüssel ist kein Mitglied des gemeinsamen Bestands (mehr).");
        std::string token = random_hex(32);
        auto key = age::X25519Recipient::parse(recipient);
        secure::SecureBytes file;
        if (age::encrypt(std::span<const age::X25519Recipient>(&*key, 1), secure::as_bytes(token), file) !=
            age::Error::None)
            refuse(500, "internal", "Der Teamdienst konnte die Anmeldung nicht vorbereiten.");
        std::string member = rows[0].text(0), token_hash = sha256_hex(token);
        WriteTransaction tx(db_);
        db_.run("DELETE FROM sessions WHERE expires < $1", {now_});
        db_.run("INSERT INTO sessions (token_hash, store, member, expires, answered) VALUES ($1, $2, $3, $4, 0)",
                {token_hash, store_, member, now_ + options_.session_seconds});
        // Anyone who knows a member's public key may ask for challenges: of those never
        // answered, only the newest few stay (the new one always), so that asking costs no
        // more than a handful of rows per key. Answered sessions are not touched.
        db_.run(
            "DELETE FROM sessions WHERE store = $1 AND member = $2 AND answered = 0 AND token_hash <> $3 AND "
            "token_hash NOT IN (SELECT token_hash FROM sessions WHERE store = $1 AND member = $2 AND answered = 0 "
            "AND token_hash <> $3 ORDER BY expires DESC, token_hash LIMIT $4)",
            {store_, member, token_hash, std::max<std::int64_t>(options_.unanswered_challenges - 1, 0)});
        tx.commit();
        secure::wipe(token);
        return {200, json{{"memberId", rows[0].text(0)}, {"challenge", base64::encode(file)}}};
    }

    // The store, the caller's session and its member in one statement: the one round
    // trip every request of a member starts with. For a read, the document comes along
    // unless the caller holds its revision.
    DbStatement look_up_statement() const {
        bool read = req_.path.size() == 3 && req_.verb == "GET";
        std::string sql = std::string("SELECT st.name, st.revision, ") +
                          (read ? "CASE WHEN st.revision = $4 THEN NULL ELSE st.document END" : "NULL") +
                          ", se.member, se.answered, m.id, m.name, m.role, m.recipient FROM stores st "
                          "LEFT JOIN sessions se ON se.token_hash = $2 AND se.store = st.id AND se.expires > $3 "
                          "LEFT JOIN members m ON m.store = st.id AND m.id = se.member WHERE st.id = $1";
        if (!read) return {std::move(sql), {store_, token_hash(), now_}};
        return {std::move(sql), {store_, token_hash(), now_, req_.known ? DbValue(*req_.known) : DbValue(nullptr)}};
    }

    void look_up() {
        auto statement = look_up_statement();
        take_found(db_.run(statement.sql, statement.params));
    }

    std::string token_hash() const { return req_.bearer.empty() ? std::string() : sha256_hex(req_.bearer); }

    void take_found(std::vector<DbRow> rows) {
        if (rows.empty()) refuse(404, "no-store", "Diesen gemeinsamen Bestand gibt es beim Teamdienst nicht.");
        found_ = std::move(rows[0]);
    }

    // Members and open invitations in one statement, each list in its order.
    DbStatement listing_statement() const {
        return {
            "SELECT 0, id, name, role, recipient, 0 FROM members WHERE store = $1 UNION ALL "
            "SELECT 1, id, name, role, recipient, expires FROM invitations WHERE store = $1 AND "
            "expires > $2 ORDER BY 1, 3, 2",
            {store_, now_}};
    }

    void authenticate() {
        if (req_.bearer.empty()) refuse(401, "session", "Anmeldung beim Teamdienst erforderlich.");
        if (found_.is_null(3)) refuse(401, "session", "Die Anmeldung beim Teamdienst ist abgelaufen.");
        // Once per session: from its first use on, new challenges no longer drop it.
        if (found_.integer(4) == 0)
            db_.run("UPDATE sessions SET answered = 1 WHERE token_hash = $1", {sha256_hex(req_.bearer)});
        if (found_.is_null(5)) refuse(403, "revoked", "Der Zugang zu diesem gemeinsamen Bestand wurde entzogen.");
        me_ = Member{found_.text(5), found_.text(6), found_.text(7), found_.text(8)};
    }

    void require(std::string_view role) {
        bool ok = me_.role == "admin" || (role == "editor" && me_.role == "editor");
        if (ok) return;
        if (role == "admin") refuse(403, "forbidden", "Nur Administration darf Mitglieder und Einladungen verwalten.");
        refuse(403, "forbidden", "Mit der Rolle Lesen lassen sich keine Bestandsdaten ändern.");
    }

    ServiceResponse read_store() {
        json out{{"name", found_.text(0)}, {"revision", found_.integer(1)}, {"memberId", me_.id}, {"role", me_.role}};
        if (!found_.is_null(2)) out["document"] = found_.text(2);
        json members = json::array(), invitations = json::array();
        for (auto& r : listing_) {
            json entry{{"id", r.text(1)}, {"name", r.text(2)}, {"role", r.text(3)}, {"recipient", r.text(4)}};
            if (r.integer(0) == 0) {
                members.push_back(std::move(entry));
            } else {
                entry["expires"] = r.integer(5);
                invitations.push_back(std::move(entry));
            }
        }
        out["members"] = std::move(members);
        out["invitations"] = std::move(invitations);
        return {200, std::move(out)};
    }

    // The compare-and-swap every change of the document goes through, inside the
    // caller's transaction. An operation id seen before answers with the revision it
    // produced, so that a retry after a lost reply never writes twice.
    std::int64_t swap_document(std::int64_t base, const std::string& document, const std::string& operation) {
        // The usual case in one statement: no such operation yet, and the base is current.
        db_.run(kSwapDocument, {store_, base, document, operation});
        if (db_.changed() != 1) return not_swapped(operation);
        if (!operation.empty()) db_.run(kRecordOperation, {store_, operation, base + 1});
        return base + 1;
    }

    static constexpr const char* kRecordOperation = "INSERT INTO operations (store, id, revision) VALUES ($1, $2, $3)";

    // Why the compare-and-swap changed nothing: an operation seen before gives the revision
    // it produced (negative), else the base was not current.
    std::int64_t not_swapped(const std::string& operation) {
        if (!operation.empty()) {
            auto seen = db_.run("SELECT revision FROM operations WHERE store = $1 AND id = $2", {store_, operation});
            if (!seen.empty()) return -seen[0].integer(0);
        }
        auto rows = db_.run("SELECT revision FROM stores WHERE id = $1", {store_});
        throw Refusal{409, "conflict",
                      "Der gemeinsame Bestand wurde inzwischen geändert (Stand " + std::to_string(rows[0].integer(0)) +
                          "). Die Änderung bleibt als Entwurf erhalten."};
    }

    // A member's write of the document in two round trips: the look-up and the
    // compare-and-swap together in one, the swap only where the session may write (the
    // same rules as authenticate() and require("editor")); then the commit, with the
    // record of the operation id, once those rules have said yes. A body the swap cannot
    // take goes the usual way, which says what is wrong with it (nullopt).
    std::optional<ServiceResponse> write_with_look_up() {
        const json& b = req_.body;
        auto base_at = b.find("baseRevision"), document_at = b.find("document");
        if (base_at == b.end() || !base_at->is_number_integer() || document_at == b.end() ||
            !document_at->is_string() || !is_document(document_at->get_ref<const std::string&>()))
            return std::nullopt;
        std::int64_t base = base_at->get<std::int64_t>();
        std::string operation = operation_of(b);
        if (db_.writes_through_with()) return write_in_one_statement(base, document_at->get<std::string>(), operation);
        static const std::string kSwap = kSwapDocument + kWhileSessionMayWrite;
        DbStatement swap{kSwap, {store_, base, document_at->get<std::string>(), operation, token_hash(), now_}};
        std::optional<WriteTransaction> tx(std::in_place, db_);
        auto results = db_.run_all({look_up_statement(), std::move(swap)});
        bool swapped = results[1].changed == 1;
        // Nothing written: what follows (marking the session used) is kept all the same.
        if (!swapped) tx.reset();
        take_found(std::move(results[0].rows));
        authenticate();
        require("editor");
        std::int64_t revision = swapped ? base + 1 : not_swapped(operation);
        if (swapped && !operation.empty()) tx->commit_after({kRecordOperation, {store_, operation, base + 1}});
        else if (swapped) tx->commit();
        return written(revision);
    }

    // The same write as one statement where the engine takes it: the look-up, the
    // compare-and-swap under the same rules and the record of the operation id, in one
    // round trip and one commit. All of it reads one snapshot, so that a swap it made is
    // one the look-up's session and member allow.
    // A swap that lost to a concurrent writer has still locked the row it waited for, which
    // makes its commit wait for the disk: with nothing of it to keep, it does not wait.
    ServiceResponse write_in_one_statement(std::int64_t base, const std::string& document,
                                           const std::string& operation) {
        static const std::string kWrite =
            "WITH swapped AS (" + kSwapDocument + kWhileSessionMayWrite +
            " RETURNING revision), recorded AS (INSERT INTO operations (store, id, revision) SELECT $1, $4, revision "
            "FROM swapped WHERE $4 <> '') "
            "SELECT st.name, st.revision, NULL, se.member, se.answered, m.id, m.name, m.role, m.recipient, "
            "(SELECT count(*) FROM swapped), CASE WHEN NOT EXISTS (SELECT 1 FROM swapped) THEN "
            "set_config('synchronous_commit', 'off', true) END FROM stores st "
            "LEFT JOIN sessions se ON se.token_hash = $5 AND se.store = st.id AND se.expires > $6 "
            "LEFT JOIN members m ON m.store = st.id AND m.id = se.member WHERE st.id = $1";
        auto rows = db_.run(kWrite, {store_, base, document, operation, token_hash(), now_});
        bool swapped = !rows.empty() && rows[0].integer(9) == 1;
        take_found(std::move(rows));
        authenticate();
        require("editor");
        return written(swapped ? base + 1 : not_swapped(operation));
    }

    static std::string operation_of(const json& body) {
        auto it = body.find("operation");
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    ServiceResponse written(std::int64_t revision, json extra = json::object()) {
        extra["revision"] = revision < 0 ? -revision : revision;
        if (revision < 0) extra["repeated"] = true;
        return {200, std::move(extra)};
    }

    ServiceResponse write_document() {
        require("editor");
        std::int64_t base = integer_of(req_.body, "baseRevision");
        std::string document = document_of(req_.body);
        WriteTransaction tx(db_);
        std::int64_t revision = swap_document(base, document, operation_of(req_.body));
        tx.commit();
        return written(revision);
    }

    ServiceResponse invite() {
        require("admin");
        const json& b = req_.body;
        std::string name = text_of(b, "name", "der Name");
        std::string recipient = recipient_of(b);
        std::string role = role_of(b);
        std::int64_t hours = integer_of(b, "hours");
        if (hours < 1 || hours > 168) refuse(400, "invalid", "Die Gültigkeit muss zwischen 1 und 168 Stunden liegen.");
        std::string secret_hash = text_of(b, "secretHash", "der Einladungsschlüssel");
        std::int64_t base = integer_of(b, "baseRevision");
        std::string document = document_of(b);
        std::string operation = operation_of(b);
        WriteTransaction tx(db_);
        if (!db_.run("SELECT id FROM members WHERE store = $1 AND recipient = $2", {store_, recipient}).empty())
            refuse(409, "member", "Dieser Empfangsschlüssel gehört bereits zu einem Mitglied.");
        std::int64_t revision = swap_document(base, document, operation);
        json extra = json::object();
        if (revision > 0) {
            std::string id = random_hex(8);
            db_.run(
                "INSERT INTO invitations (store, id, name, role, recipient, secret_hash, expires) VALUES "
                "($1, $2, $3, $4, $5, $6, $7)",
                {store_, id, name, role, recipient, secret_hash, now_ + hours * 3600});
            extra["invitationId"] = id;
        }
        tx.commit();
        return written(revision, std::move(extra));
    }

    // Optional re-sealed document: the admin's backend drops the key of the person who
    // will not join.
    std::int64_t maybe_swap(const json& b) {
        if (!b.contains("document")) return 0;
        return swap_document(integer_of(b, "baseRevision"), document_of(b), operation_of(b));
    }

    ServiceResponse cancel_invitation(const std::string& id) {
        require("admin");
        WriteTransaction tx(db_);
        db_.run("DELETE FROM invitations WHERE store = $1 AND id = $2", {store_, id});
        if (db_.changed() != 1) refuse(404, "no-invitation", "Diese Einladung gibt es nicht mehr.");
        std::int64_t revision = maybe_swap(req_.body);
        tx.commit();
        return written(revision);
    }

    ServiceResponse revoke_member(const std::string& id) {
        require("admin");
        if (id == me_.id) refuse(400, "invalid", "Den eigenen Zugang kann man nicht entziehen.");
        WriteTransaction tx(db_);
        db_.run("DELETE FROM members WHERE store = $1 AND id = $2", {store_, id});
        if (db_.changed() != 1) refuse(404, "no-member", "Dieses Mitglied gibt es nicht mehr.");
        db_.run("DELETE FROM sessions WHERE store = $1 AND member = $2", {store_, id});
        db_.run("DELETE FROM leases WHERE store = $1 AND member = $2", {store_, id});
        std::int64_t revision = maybe_swap(req_.body);
        tx.commit();
        return written(revision);
    }

    ServiceResponse join() {
        const json& b = req_.body;
        std::string id = text_of(b, "invitationId", "die Einladung");
        std::string secret = text_of(b, "secret", "der Einladungscode");
        std::string recipient = recipient_of(b);
        WriteTransaction tx(db_);
        auto rows =
            db_.run("SELECT name, role, recipient, secret_hash, expires FROM invitations WHERE store = $1 AND id = $2",
                    {store_, id});
        if (rows.empty() || !same_secret(sha256_hex(secret), rows[0].text(3)))
            refuse(403, "invitation", "Diese Einladung ist ungültig oder wurde bereits verwendet oder abgebrochen.");
        if (rows[0].integer(4) <= now_)
            refuse(403, "invitation-expired", "Diese Einladung ist abgelaufen. Bitte um eine neue Einladung.");
        if (rows[0].text(2) != recipient)
            refuse(403, "invitation-recipient",
                   "Diese Einladung wurde für einen anderen Empfangsschlüssel erstellt. Bitte den hier angezeigten "
                   "Empfangsschlüssel an die einladende Person geben.");
        // The invitation is used up first: of two joins at once, only the one whose
        // DELETE removed it goes on (PostgreSQL lets the second wait for the first and
        // then finds no row; SQLite holds the write lock from BEGIN).
        db_.run("DELETE FROM invitations WHERE store = $1 AND id = $2 AND secret_hash = $3",
                {store_, id, rows[0].text(3)});
        if (db_.changed() != 1)
            refuse(403, "invitation", "Diese Einladung ist ungültig oder wurde bereits verwendet oder abgebrochen.");
        // One key is one member of a store (a unique index holds it for any writer).
        std::string member = random_hex(8);
        db_.run(
            "INSERT INTO members (store, id, name, role, recipient) VALUES ($1, $2, $3, $4, $5) "
            "ON CONFLICT (store, recipient) DO NOTHING",
            {store_, member, rows[0].text(0), rows[0].text(1), recipient});
        if (db_.changed() != 1) refuse(409, "member", "Dieser Empfangsschlüssel gehört bereits zu einem Mitglied.");
        auto store = db_.run("SELECT name FROM stores WHERE id = $1", {store_});
        tx.commit();
        return {200, json{{"memberId", member},
                          {"role", rows[0].text(1)},
                          {"memberName", rows[0].text(0)},
                          {"name", store[0].text(0)}}};
    }

    ServiceResponse begin_lease() {
        require("editor");
        std::int64_t base = integer_of(req_.body, "baseRevision");
        auto rows = db_.run("SELECT revision FROM stores WHERE id = $1", {store_});
        if (base != rows[0].integer(0)) throw Refusal{409, "conflict", "Der Ausgangsstand hat sich geändert."};
        std::string token = random_hex(24);
        WriteTransaction tx(db_);
        db_.run("DELETE FROM leases WHERE expires < $1", {now_});
        db_.run("INSERT INTO leases (token_hash, store, member, expires) VALUES ($1, $2, $3, $4)",
                {sha256_hex(token), store_, me_.id, now_ + options_.lease_seconds});
        tx.commit();
        return {200, json{{"editToken", token}, {"expires", now_ + options_.lease_seconds}}};
    }

    ServiceResponse end_lease(const std::string& token) {
        db_.run("DELETE FROM leases WHERE token_hash = $1 AND store = $2 AND member = $3",
                {sha256_hex(token), store_, me_.id});
        return {200, json::object()};
    }

    ServiceResponse end_session() {
        db_.run("DELETE FROM sessions WHERE token_hash = $1", {sha256_hex(req_.bearer)});
        return {200, json::object()};
    }

    Db& db_;
    const ServiceRequest& req_;
    const ServiceOptions& options_;
    std::int64_t now_;
    std::string store_;
    DbRow found_;                 // the store, session and member
    std::vector<DbRow> listing_;  // a read's members and invitations
    Member me_;
};

}  // namespace

ServiceResponse TeamService::handle(const ServiceRequest& request) { return run(request, false); }

ServiceResponse TeamService::admit(const ServiceRequest& head) { return run(head, true); }

ServiceResponse TeamService::run(const ServiceRequest& request, bool admit_only) {
    std::optional<DbPool::Lease> db;
    try {
        if (!clean_request(request))
            refuse(400, "invalid",
                   "Ungültige Anfrage an den Teamdienst: Texte und Kennungen müssen gültiges UTF-8 ohne Nullzeichen "
                   "sein.");
        db.emplace(pool_.take());
        Handler handler(**db, request, options_, now());
        return admit_only ? handler.admit() : handler.run();
    } catch (const Refusal& r) {
        return {r.status, json{{"error", r.text}, {"code", r.code}}};
    } catch (const DbError&) {
        if (db) db->fail();
        return {503, json{{"error",
                           "Die Datenbank des Teamdienstes ist gerade nicht verfügbar. Bitte später erneut "
                           "versuchen."},
                          {"code", "database"}}};
    } catch (const std::exception&) {
        return {500, json{{"error", "Interner Fehler des Teamdienstes."}, {"code", "internal"}}};
    }
}

}  // namespace trelvik::team
