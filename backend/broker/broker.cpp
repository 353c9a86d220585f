/*
 * Keeps in memory the access grants handed to AI clients and the proposals those clients make, and
 * carries each proposal from its opening to the user's answer. issue() creates a grant and
 * authenticate() finds it again by its token's digest; open() then reserves a slot, hold() lists
 * the finished proposal, take() claims it for the user and decide() delivers the outcome. Grants,
 * slots, the pending list and the short histories of ended grants and withdrawn proposals share
 * one mutex. Methods that end or decide something collect the answers in a local Due list under
 * that mutex and call them after releasing it. Dead grants are removed lazily, by the prune step
 * that many of the methods run first.
 */
#include "backend/broker/broker.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "backend/broker/socket_server.hpp"
#include "backend/service/method_registry.hpp"

namespace trelvik::backend {

namespace {

// Bounds both ended_ and withdrawn_. An id pushed out of its history is still refused, but with
// the general text (kGrantUnknownText or kNotOpenText) instead of the specific reason.
constexpr std::size_t kEndedKept = 256;

std::array<unsigned char, 32> digest_of(std::string_view text) {
    std::array<unsigned char, 32> out{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_sha256(), nullptr) != 1 || size != out.size())
        throw std::runtime_error("SHA-256 failed");
    return out;
}

// "trelvik-" and the target's name folded to what every client accepts as a server key.
std::string entry_name(std::string_view target) {
    // Each run of other characters becomes a single dash, and none is put at the start: "Web
    // Server (Prod)" gives "trelvik-web-server-prod". Bytes outside ASCII count as such
    // characters, so a UTF-8 "Büro" gives "trelvik-b-ro".
    std::string slug;
    for (unsigned char c : target) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug.push_back(static_cast<char>(c));
        } else if (c >= 'A' && c <= 'Z') {
            slug.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (!slug.empty() && slug.back() != '-') {
            slug.push_back('-');
        }
        // Stops the slug at 40 characters. The cut can fall right after a dash, which the next
        // loop strips.
        if (slug.size() >= 40) break;
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? "trelvik-pro" : "trelvik-" + slug;
}

}  // namespace

std::string random_hex(std::size_t bytes) {
    secure::SecureBytes raw(bytes);
    // Throws before any text is built, so a failing random source yields no id or token at all.
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw MethodError("Zufallsquelle nicht verfügbar.");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    // Two digits per byte, high half first: 0xAF becomes "af", and 32 bytes become 64 characters.
    for (auto b : raw) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

bool Grant::has(std::string_view scope) const { return std::find(scopes.begin(), scopes.end(), scope) != scopes.end(); }

Broker::Broker(BrokerOptions options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    self_test_secret_ = secure::SecureString(random_hex(32));
}

// The server was given a reference to this broker, so it is destroyed while all other members
// still exist.
Broker::~Broker() { server_.reset(); }

std::int64_t Broker::now() const { return options_.clock(); }

std::filesystem::path Broker::socket_path() const {
    return broker_socket_path(options_.runtime_dir, options_.data_dir);
}

// The server is built under the mutex, so two calls at once cannot create two. If its constructor
// throws, server_ stays empty and the next call tries again. That constructor must not wait for
// anything that needs this broker's mutex.
void Broker::ensure_listening(Backend& backend) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (server_) return;
    server_ = std::make_unique<SocketServer>(backend, *this, socket_path());
}

// Needs the token from the fresh IssuedGrant, because the broker itself keeps just the digest and
// cannot rebuild this entry later. The token travels in the environment, not among the arguments.
Json Broker::client_configuration(const IssuedGrant& issued, std::string_view target_name) const {
    Json entry = {{"command", to_text(options_.program.string())},
                  {"args", Json::array({"--mcp", "--socket", to_text(socket_path().string())})},
                  {"env", Json{{"TRELVIK_MCP_TOKEN", to_text(issued.token.view())}}}};
    return Json{{"mcpServers", Json{{to_text(entry_name(target_name)), std::move(entry)}}}};
}

IssuedGrant Broker::issue(std::string label, std::optional<std::string> server_id, std::int64_t minutes,
                          std::vector<std::string> scopes, std::stop_token session) {
    // The random values are drawn before the lock is taken and before anything is stored, so a
    // failure there leaves no half-made grant behind.
    IssuedGrant issued;
    issued.token = secure::SecureString(random_hex(32));
    issued.grant.id = "grant-" + random_hex(8);
    issued.grant.label = std::move(label);
    issued.grant.server_id = std::move(server_id);
    issued.grant.scopes = std::move(scopes);
    std::lock_guard<std::mutex> guard(mutex_);
    // Minutes become an absolute time in seconds: a grant of 15 minutes issued at 1000 expires at
    // 1900, and prune_locked() already ends it when the clock reads exactly 1900.
    issued.grant.expires = now() + minutes * 60;
    grants_.push_back(Record{issued.grant, digest_of(issued.token.view()), std::move(session)});
    return issued;
}

// Must run without the mutex: an answer may call back into the broker, and std::mutex cannot be
// locked twice by one thread. Clearing the list afterwards keeps an answer from being called a
// second time.
void Broker::answer_all(Due& due) {
    for (auto& [answer, outcome] : due) {
        try {
            if (answer) answer(outcome.first, std::move(outcome.second));
        } catch (...) {
            // A client that cannot be told anything more is gone; the others still are.
        }
    }
    due.clear();
}

// Needs the mutex held. It only fills `due` and calls no answer itself.
void Broker::prune_locked(Due& due) {
    const std::int64_t t = now();
    // Ids are gathered first because end_locked() erases from grants_, which would invalidate the
    // loop over it.
    std::vector<std::pair<std::string, std::string_view>> ending;
    for (const auto& r : grants_) {
        // Tested before the expiry, so a grant that is both locked and expired is reported as
        // locked. A grant issued with the default stop token never meets this condition and ends
        // by expiry, revoke() or end_all().
        if (r.session.stop_requested()) {
            ending.emplace_back(r.grant.id, kGrantLockedText);
        } else if (t >= r.grant.expires) {
            ending.emplace_back(r.grant.id, kGrantExpiredText);
        }
    }
    for (const auto& [id, why] : ending) end_locked(id, std::string(why), due);
}

void Broker::prune() {
    Due due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        prune_locked(due);
    }
    answer_all(due);
}

// Needs the mutex held. Removes the grant and its listed proposals, then settles its slots by
// state: a listed one is answered through `due`, one in preparation is only marked, and one being
// decided is left for decide(). The reason goes into ended_ so that alive() and open() can repeat
// it to the client later.
void Broker::end_locked(const std::string& grant_id, std::string reason, Due& due) {
    std::erase_if(grants_, [&](const Record& r) { return r.grant.id == grant_id; });
    std::erase_if(pending_, [&](const PendingApproval& p) { return p.grant_id == grant_id; });
    for (auto it = slots_.begin(); it != slots_.end();) {
        Slot& slot = it->second;
        // One the user is deciding keeps its place: its answer follows the decision.
        if (slot.grant_id != grant_id || slot.state == Slot::State::Deciding) {
            ++it;
        } else if (slot.state == Slot::State::Listed) {
            // The reason is copied here because several slots of the grant may need it; it is
            // moved only once, into ended_ at the end.
            due.emplace_back(std::move(slot.answer), std::make_pair(Decision::Ended, reason));
            it = slots_.erase(it);
        } else {
            // Still being prepared: hold() answers it.
            slot.state = Slot::State::Ended;
            slot.reason = reason;
            ++it;
        }
    }
    ended_.emplace_back(grant_id, std::move(reason));
    while (ended_.size() > kEndedKept) ended_.pop_front();
}

std::optional<Grant> Broker::authenticate(std::string_view token) {
    if (token.empty()) return std::nullopt;
    // The stored records hold digests only, so the presented token is hashed the same way before
    // comparing. This also makes both sides 32 bytes long, whatever length the client sent.
    auto presented = digest_of(token);
    Due due;
    std::optional<Grant> found;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        prune_locked(due);
        // Every grant is compared in full, so the time taken says nothing about the token.
        for (const auto& r : grants_)
            if (CRYPTO_memcmp(presented.data(), r.digest.data(), presented.size()) == 0) found = r.grant;
    }
    answer_all(due);
    return found;
}

std::optional<Grant> Broker::alive(const std::string& grant_id, std::string* reason) {
    Due due;
    std::optional<Grant> found;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        prune_locked(due);
        for (const auto& r : grants_)
            if (r.grant.id == grant_id) found = r.grant;
        // Starts from the general text and replaces it when ended_ still remembers the grant.
        if (!found && reason != nullptr) {
            *reason = std::string(kGrantUnknownText);
            for (const auto& [id, why] : ended_)
                if (id == grant_id) *reason = why;
        }
    }
    answer_all(due);
    return found;
}

bool Broker::revoke(const Json& id) {
    if (!id.is_string()) return false;
    std::string wanted = plain(id.get_ref<const JsonText&>());
    Due due;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Pruning first means that a grant already expired or locked returns false here and keeps
        // that reason instead of being recorded as revoked.
        prune_locked(due);
        found = std::any_of(grants_.begin(), grants_.end(), [&](const Record& r) { return r.grant.id == wanted; });
        if (found) end_locked(wanted, std::string(kGrantRevokedText), due);
    }
    answer_all(due);
    return found;
}

void Broker::end_all(std::string_view reason) {
    Due due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Copied out first, since end_locked() erases from grants_. There is no pruning before it,
        // so a grant that had expired unnoticed also gets the reason passed in.
        std::vector<std::string> ids;
        for (const auto& r : grants_) ids.push_back(r.grant.id);
        for (const auto& id : ids) end_locked(id, std::string(reason), due);
    }
    answer_all(due);
}

std::optional<std::string> Broker::open(const Grant& grant, std::string& pending_id, bool& access_ended) {
    Due due;
    std::optional<std::string> refused;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        prune_locked(due);
        // Looked up again under the lock, because the caller's Grant is a copy that may have ended
        // since it was authenticated.
        access_ended =
            !std::any_of(grants_.begin(), grants_.end(), [&](const Record& r) { return r.grant.id == grant.id; });
        if (access_ended) {
            refused = std::string(kGrantUnknownText);
            for (const auto& [id, why] : ended_)
                if (id == grant.id) refused = why;
        } else {
            // Proposals the user is already deciding do not count, so their places are free again
            // from take() on. With 19 waiting or in preparation one more is accepted; with 20 it
            // is refused.
            std::size_t open = 0;
            for (const auto& [id, slot] : slots_)
                if (slot.grant_id == grant.id && slot.state != Slot::State::Deciding) ++open;
            if (open >= kMaxOpenProposals) {
                refused = std::string(kTooManyProposalsText);
            } else {
                pending_id = "approval-" + random_hex(8);
                // The slot takes its place before the proposal is prepared, so parallel requests
                // cannot exceed the limit together. From here the caller must finish with hold(),
                // close() or withdraw(), or the place stays taken while the grant lives.
                slots_.emplace(pending_id, Slot{Slot::State::Preparing, grant.id, nullptr, {}});
            }
        }
    }
    answer_all(due);
    return refused;
}

void Broker::hold(const std::string& pending_id, Proposal proposal, Answer answer) {
    Due due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        prune_locked(due);
        auto it = slots_.find(pending_id);
        // Withdrawn meanwhile: the client waits for nothing.
        if (it == slots_.end()) return;
        Slot& slot = it->second;
        // The grant ended while the proposal was being prepared. end_locked() had no answer to
        // call then, so the stored reason goes out now and the proposal is never listed.
        if (slot.state == Slot::State::Ended) {
            due.emplace_back(std::move(answer), std::make_pair(Decision::Ended, std::move(slot.reason)));
            slots_.erase(it);
        } else if (slot.state == Slot::State::Preparing) {
            // A slot still in Preparing implies a live grant, because end_locked() would have
            // marked it Ended in the same locked step. The lookup therefore relies on that rule
            // and does not test its result.
            auto grant = std::find_if(grants_.begin(), grants_.end(),
                                      [&](const Record& r) { return r.grant.id == slot.grant_id; });
            slot.state = Slot::State::Listed;
            slot.answer = std::move(answer);
            pending_.push_back(PendingApproval{pending_id, slot.grant_id, grant->grant.label, grant->grant.expires,
                                               std::move(proposal)});
        }
    }
    answer_all(due);
}

void Broker::close(const std::string& pending_id) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = slots_.find(pending_id);
    // Listed and deciding slots hold an answer that is still owed to the client, so they stay.
    // Calling this after a successful hold() changes nothing.
    if (it != slots_.end() && it->second.state != Slot::State::Listed && it->second.state != Slot::State::Deciding)
        slots_.erase(it);
}

bool Broker::withdraw(const std::string& pending_id) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = slots_.find(pending_id);
    if (it == slots_.end() || it->second.state == Slot::State::Deciding) return false;
    // Erasing the slot drops its answer without calling it, and the entry leaves pending_ under
    // the same lock, so take() can no longer find it.
    slots_.erase(it);
    std::erase_if(pending_, [&](const PendingApproval& p) { return p.id == pending_id; });
    withdrawn_.push_back(pending_id);
    while (withdrawn_.size() > kEndedKept) withdrawn_.pop_front();
    return true;
}

std::optional<PendingApproval> Broker::take(const Json& id, std::string* reason) {
    // Set before any check so that an id that is not a string gets a reason too. It stays set on
    // success, so it means something only when nothing is returned.
    if (reason != nullptr) *reason = std::string(kNotOpenText);
    if (!id.is_string()) return std::nullopt;
    std::string wanted = plain(id.get_ref<const JsonText&>());
    Due due;
    std::optional<PendingApproval> taken;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        prune_locked(due);
        auto it =
            std::find_if(pending_.begin(), pending_.end(), [&](const PendingApproval& p) { return p.id == wanted; });
        if (it != pending_.end()) {
            taken = std::move(*it);
            pending_.erase(it);
            // Each entry in pending_ has a slot in Listed, which is why at() finds one. From here
            // withdraw() returns false and the grant's end leaves the slot alone, so the caller
            // must call decide() or the client never hears an outcome.
            slots_.at(wanted).state = Slot::State::Deciding;
        } else if (reason != nullptr && std::find(withdrawn_.begin(), withdrawn_.end(), wanted) != withdrawn_.end()) {
            *reason = std::string(kWithdrawnText);
        }
    }
    answer_all(due);
    return taken;
}

void Broker::decide(const std::string& pending_id, Decision decision, std::string message) {
    Due due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = slots_.find(pending_id);
        // Only a proposal claimed through take() can be decided. A second call finds no slot and
        // does nothing, which keeps the answer to one call.
        if (it == slots_.end() || it->second.state != Slot::State::Deciding) return;
        due.emplace_back(std::move(it->second.answer), std::make_pair(decision, std::move(message)));
        slots_.erase(it);
    }
    answer_all(due);
}

// Needs the mutex held by the caller, as status_json() does. A grant that is no longer in the list
// counts as ended.
bool Broker::ended_by_lock(const std::string& grant_id) const {
    for (const auto& r : grants_)
        if (r.grant.id == grant_id) return r.session.stop_requested();
    return true;
}

namespace {

// The preview cut at a character boundary near `limit` bytes, with a line that says so.
std::string listed_preview(const std::string& command) {
    if (command.size() <= kListedPreviewBytes) return command;
    // More bytes than the limit exist here, so command[cut] is in range. If a two-byte "ü" starts
    // at byte 16383, byte 16384 is its second half; the loop steps back to 16383 and the whole
    // character is left out.
    std::size_t cut = kListedPreviewBytes;
    while (cut > 0 && (static_cast<unsigned char>(command[cut]) & 0xC0) == 0x80) --cut;
    return command.substr(0, cut) + "\n… (gekürzt: " + std::to_string(command.size()) + " Bytes insgesamt)";
}

}  // namespace

Json Broker::status_json() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Expired ones leave the lists here at once; the next change of state prunes them.
    const std::int64_t t = now();
    Json grants = Json::array();
    for (const auto& r : grants_) {
        if (t >= r.grant.expires || r.session.stop_requested()) continue;
        Json g = {{"id", to_text(r.grant.id)}, {"label", to_text(r.grant.label)}, {"expires", r.grant.expires}};
        Json scopes = Json::array();
        for (const auto& s : r.grant.scopes) scopes.push_back(to_text(s));
        g["scopes"] = std::move(scopes);
        if (r.grant.server_id) g["serverId"] = to_text(*r.grant.server_id);
        grants.push_back(std::move(g));
    }
    Json pending = Json::array();
    for (const auto& p : pending_) {
        if (t >= p.expires || ended_by_lock(p.grant_id)) continue;
        Json a = {{"id", to_text(p.id)},
                  {"kind", "catalog"},
                  {"label", to_text(p.label)},
                  {"expires", p.expires},
                  {"command", to_text(listed_preview(p.proposal.command))}};
        // Present only when the preview was cut, and gives the full size in bytes; the whole text
        // then comes from preview().
        if (p.proposal.command.size() > kListedPreviewBytes)
            a["commandBytes"] = static_cast<std::int64_t>(p.proposal.command.size());
        if (p.proposal.server_id) a["serverId"] = to_text(*p.proposal.server_id);
        pending.push_back(std::move(a));
    }
    return Json{{"grants", std::move(grants)}, {"pending", std::move(pending)}};
}

std::optional<std::string> Broker::preview(const Json& id) const {
    if (!id.is_string()) return std::nullopt;
    std::string wanted = plain(id.get_ref<const JsonText&>());
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& p : pending_)
        if (p.id == wanted) return p.proposal.command;
    return std::nullopt;
}

bool Broker::self_test_secret_matches(std::string_view secret) const {
    auto mine = self_test_secret_.view();
    // The lengths must match first, since CRYPTO_memcmp reads the same number of bytes from both
    // sides.
    return secret.size() == mine.size() && CRYPTO_memcmp(secret.data(), mine.data(), mine.size()) == 0;
}

}  // namespace trelvik::backend
