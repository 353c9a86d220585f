#pragma once
// The AI broker's state: the grants outside AI clients hold and the changes they
// proposed that wait for the user's answer. Grants live in memory only: they end at
// their expiry, on revoke, on lock and on a store switch, and with the process. A
// grant's token is never kept, only its SHA-256 digest, so nothing in this process
// can hand it out again after "grant" returned it once.
// Any thread: every member takes the one mutex.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

class Backend;
class SocketServer;

struct BrokerOptions {
    // $XDG_RUNTIME_DIR; empty: the broker cannot listen and "grant" says why.
    std::filesystem::path runtime_dir;
    // The program an AI client starts ("Trelvik.Backend --mcp").
    std::filesystem::path program;
    // Names the socket, so that two stores on one machine never share a broker.
    std::filesystem::path data_dir;
    // Wall clock in Unix seconds; tests put in a fake one.
    std::function<std::int64_t()> clock;
};

// The scopes a grant can hold.
inline constexpr std::string_view kScopeDiagnostics = "diagnostics";
inline constexpr std::string_view kScopeGit = "git";
inline constexpr std::string_view kScopeWrite = "write";
inline constexpr std::string_view kScopeCatalog = "catalog";

struct Grant {
    std::string id;
    std::string label;
    std::optional<std::string> server_id;  // none: the inventory management
    std::int64_t expires = 0;
    std::vector<std::string> scopes;

    bool has(std::string_view scope) const;
};

// What a new grant hands out once: the record and its token.
struct IssuedGrant {
    Grant grant;
    secure::SecureString token;
};

// A change an AI client proposed. `change` is what the approval applies; `command`
// is the preview the user reads.
struct Proposal {
    std::string command;
    Json change;
    std::optional<std::string> server_id;
};

enum class Decision { Waiting, Applied, Refused, Failed, Ended };

struct PendingApproval {
    std::string id;
    std::string grant_id;
    std::string label;
    std::int64_t expires = 0;
    Proposal proposal;
};

class Broker {
public:
    explicit Broker(BrokerOptions options);
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    std::int64_t now() const;
    const BrokerOptions& options() const noexcept { return options_; }

    // Starts the socket listener unless it runs. Throws MethodError with the reason.
    void ensure_listening(Backend& backend);
    std::filesystem::path socket_path() const;
    // The entry an MCP client puts into its configuration.
    Json client_configuration(const IssuedGrant& issued, std::string_view target_name) const;

    // `session` is the store's session token of the request: the lock that stops it ends
    // the grant at once.
    IssuedGrant issue(std::string label, std::optional<std::string> server_id, std::int64_t minutes,
                      std::vector<std::string> scopes, std::stop_token session = {});
    // The grant the token belongs to, while it is alive.
    std::optional<Grant> authenticate(std::string_view token);
    // The live grant, or the German reason why it is gone.
    std::optional<Grant> alive(const std::string& grant_id, std::string* reason = nullptr);
    bool revoke(const Json& id);
    // A store switch: every grant ends and every waiting proposal with it.
    void end_all(std::string_view reason);

    // Holds a proposal for the user's answer; returns its id.
    std::string hold(const Grant& grant, Proposal proposal);
    // Takes the proposal out of the list for answering; none when it is not (or no longer) waiting.
    std::optional<PendingApproval> take(const Json& id);
    void decide(const std::string& pending_id, Decision decision, std::string message = {});
    // A client that left withdraws what it still waited for.
    void withdraw(const std::string& pending_id);
    // Waits until the proposal is answered, its grant ends or `give_up` says so.
    std::pair<Decision, std::string> wait(const std::string& pending_id, const std::function<bool()>& give_up);

    // `broker` of "status": live grants and waiting proposals.
    Json status_json() const;

    // A secret that only this process knows: "mcp-test" uses it to open a session for a
    // grant through its own socket without the grant's token.
    bool self_test_secret_matches(std::string_view secret) const;
    std::string_view self_test_secret() const { return self_test_secret_.view(); }

private:
    struct Record {
        Grant grant;
        std::array<unsigned char, 32> digest{};
        std::stop_token session;
    };
    struct Outcome {
        Decision decision = Decision::Waiting;
        std::string message;
    };
    void prune_locked();
    bool ended_by_lock(const std::string& grant_id) const;
    void end_locked(const std::string& grant_id, std::string reason);

    BrokerOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable decided_;
    std::vector<Record> grants_;
    std::vector<PendingApproval> pending_;
    std::vector<std::pair<std::string, Outcome>> outcomes_;  // per proposal until its waiter reads it
    std::deque<std::pair<std::string, std::string>> ended_;  // grant id and why, the latest few
    secure::SecureString self_test_secret_;
    std::unique_ptr<SocketServer> server_;
};

// Texts a client reads when its grant is gone.
inline constexpr std::string_view kGrantExpiredText =
    "Die KI-Freigabe ist abgelaufen. Bitte in Trelvik Pro eine neue Freigabe erteilen.";
inline constexpr std::string_view kGrantRevokedText = "Die KI-Freigabe wurde in Trelvik Pro widerrufen.";
inline constexpr std::string_view kGrantLockedText = "Trelvik Pro wurde gesperrt; die KI-Freigabe ist damit beendet.";
inline constexpr std::string_view kGrantSwitchedText =
    "Der Bestand wurde gewechselt; die KI-Freigabe ist damit beendet.";
inline constexpr std::string_view kGrantUnknownText =
    "Die KI-Freigabe ist ungültig oder beendet. Bitte in Trelvik Pro eine neue Freigabe erteilen.";

// Random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);

}  // namespace trelvik::backend
