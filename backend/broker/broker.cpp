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
    std::string slug;
    for (unsigned char c : target) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug.push_back(static_cast<char>(c));
        } else if (c >= 'A' && c <= 'Z') {
            slug.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (!slug.empty() && slug.back() != '-') {
            slug.push_back('-');
        }
        if (slug.size() >= 40) break;
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? "trelvik-pro" : "trelvik-" + slug;
}

}  // namespace

std::string random_hex(std::size_t bytes) {
    secure::SecureBytes raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw MethodError("Zufallsquelle nicht verfügbar.");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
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

Broker::~Broker() { server_.reset(); }

std::int64_t Broker::now() const { return options_.clock(); }

std::filesystem::path Broker::socket_path() const {
    return broker_socket_path(options_.runtime_dir, options_.data_dir);
}

void Broker::ensure_listening(Backend& backend) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (server_) return;
    server_ = std::make_unique<SocketServer>(backend, *this, socket_path());
}

Json Broker::client_configuration(const IssuedGrant& issued, std::string_view target_name) const {
    Json entry = {{"command", to_text(options_.program.string())},
                  {"args", Json::array({"--mcp", "--socket", to_text(socket_path().string())})},
                  {"env", Json{{"TRELVIK_MCP_TOKEN", to_text(issued.token.view())}}}};
    return Json{{"mcpServers", Json{{to_text(entry_name(target_name)), std::move(entry)}}}};
}

IssuedGrant Broker::issue(std::string label, std::optional<std::string> server_id, std::int64_t minutes,
                          std::vector<std::string> scopes, std::stop_token session) {
    IssuedGrant issued;
    issued.token = secure::SecureString(random_hex(32));
    issued.grant.id = "grant-" + random_hex(8);
    issued.grant.label = std::move(label);
    issued.grant.server_id = std::move(server_id);
    issued.grant.scopes = std::move(scopes);
    std::lock_guard<std::mutex> guard(mutex_);
    issued.grant.expires = now() + minutes * 60;
    grants_.push_back(Record{issued.grant, digest_of(issued.token.view()), std::move(session)});
    return issued;
}

void Broker::prune_locked() {
    const std::int64_t t = now();
    std::vector<std::pair<std::string, std::string_view>> ending;
    for (const auto& r : grants_) {
        if (r.session.stop_requested()) {
            ending.emplace_back(r.grant.id, kGrantLockedText);
        } else if (t >= r.grant.expires) {
            ending.emplace_back(r.grant.id, kGrantExpiredText);
        }
    }
    for (const auto& [id, why] : ending) end_locked(id, std::string(why));
}

void Broker::end_locked(const std::string& grant_id, std::string reason) {
    std::erase_if(grants_, [&](const Record& r) { return r.grant.id == grant_id; });
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->grant_id != grant_id) {
            ++it;
            continue;
        }
        for (auto& [id, outcome] : outcomes_)
            if (id == it->id) outcome = {Decision::Ended, reason};
        it = pending_.erase(it);
    }
    ended_.emplace_back(grant_id, std::move(reason));
    while (ended_.size() > kEndedKept) ended_.pop_front();
    decided_.notify_all();
}

std::optional<Grant> Broker::authenticate(std::string_view token) {
    if (token.empty()) return std::nullopt;
    auto presented = digest_of(token);
    std::lock_guard<std::mutex> guard(mutex_);
    prune_locked();
    const Grant* found = nullptr;
    // Every grant is compared in full, so the time taken says nothing about the token.
    for (const auto& r : grants_)
        if (CRYPTO_memcmp(presented.data(), r.digest.data(), presented.size()) == 0) found = &r.grant;
    if (found == nullptr) return std::nullopt;
    return *found;
}

std::optional<Grant> Broker::alive(const std::string& grant_id, std::string* reason) {
    std::lock_guard<std::mutex> guard(mutex_);
    prune_locked();
    for (const auto& r : grants_)
        if (r.grant.id == grant_id) return r.grant;
    if (reason != nullptr) {
        *reason = std::string(kGrantUnknownText);
        for (const auto& [id, why] : ended_)
            if (id == grant_id) *reason = why;
    }
    return std::nullopt;
}

bool Broker::revoke(const Json& id) {
    if (!id.is_string()) return false;
    std::string wanted = plain(id.get_ref<const JsonText&>());
    std::lock_guard<std::mutex> guard(mutex_);
    prune_locked();
    for (const auto& r : grants_) {
        if (r.grant.id == wanted) {
            end_locked(wanted, std::string(kGrantRevokedText));
            return true;
        }
    }
    return false;
}

void Broker::end_all(std::string_view reason) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> ids;
    for (const auto& r : grants_) ids.push_back(r.grant.id);
    for (const auto& id : ids) end_locked(id, std::string(reason));
}

std::string Broker::hold(const Grant& grant, Proposal proposal) {
    std::string id = "approval-" + random_hex(8);
    std::lock_guard<std::mutex> guard(mutex_);
    prune_locked();
    bool live = std::any_of(grants_.begin(), grants_.end(), [&](const Record& r) { return r.grant.id == grant.id; });
    outcomes_.emplace_back(id, Outcome{});
    if (!live) {
        outcomes_.back().second = {Decision::Ended, std::string(kGrantUnknownText)};
        return id;
    }
    pending_.push_back(PendingApproval{id, grant.id, grant.label, grant.expires, std::move(proposal)});
    return id;
}

std::optional<PendingApproval> Broker::take(const Json& id) {
    if (!id.is_string()) return std::nullopt;
    std::string wanted = plain(id.get_ref<const JsonText&>());
    std::lock_guard<std::mutex> guard(mutex_);
    prune_locked();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->id == wanted) {
            PendingApproval taken = std::move(*it);
            pending_.erase(it);
            return taken;
        }
    }
    return std::nullopt;
}

void Broker::decide(const std::string& pending_id, Decision decision, std::string message) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [id, outcome] : outcomes_)
        if (id == pending_id && outcome.decision == Decision::Waiting) outcome = {decision, std::move(message)};
    decided_.notify_all();
}

void Broker::withdraw(const std::string& pending_id) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(pending_, [&](const PendingApproval& p) { return p.id == pending_id; });
    std::erase_if(outcomes_, [&](const auto& o) { return o.first == pending_id; });
}

std::pair<Decision, std::string> Broker::wait(const std::string& pending_id, const std::function<bool()>& give_up) {
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
        // The grant's expiry is checked here as well: a fake clock moves without waking anyone.
        prune_locked();
        auto it =
            std::find_if(outcomes_.begin(), outcomes_.end(), [&](const auto& o) { return o.first == pending_id; });
        if (it == outcomes_.end()) return {Decision::Ended, std::string(kGrantUnknownText)};
        if (it->second.decision != Decision::Waiting) {
            auto result = std::make_pair(it->second.decision, std::move(it->second.message));
            outcomes_.erase(it);
            return result;
        }
        // A client that left gets no answer; its proposal leaves the list.
        if (give_up()) {
            std::erase_if(pending_, [&](const PendingApproval& p) { return p.id == pending_id; });
            outcomes_.erase(it);
            return {Decision::Ended, {}};
        }
        decided_.wait_for(guard, std::chrono::milliseconds(200));
    }
}

bool Broker::ended_by_lock(const std::string& grant_id) const {
    for (const auto& r : grants_)
        if (r.grant.id == grant_id) return r.session.stop_requested();
    return true;
}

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
                  {"command", to_text(p.proposal.command)}};
        if (p.proposal.server_id) a["serverId"] = to_text(*p.proposal.server_id);
        pending.push_back(std::move(a));
    }
    return Json{{"grants", std::move(grants)}, {"pending", std::move(pending)}};
}

bool Broker::self_test_secret_matches(std::string_view secret) const {
    auto mine = self_test_secret_.view();
    return secret.size() == mine.size() && CRYPTO_memcmp(secret.data(), mine.data(), mine.size()) == 0;
}

}  // namespace trelvik::backend
