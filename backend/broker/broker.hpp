#pragma once
// The AI broker's state: the grants outside AI clients hold and the changes they
// proposed that wait for the user's answer. Grants live in memory only: they end at
// their expiry, on revoke, on lock and on a store switch, and with the process. A
// grant's token is never kept, only its SHA-256 digest, so nothing in this process
// can hand it out again after "grant" returned it once.
// Any thread: every member takes the one mutex.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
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

enum class Decision { Applied, Refused, Failed, Ended };

// How a client hears the user's answer to its proposal: called once, on whichever thread
// decided it, never under the broker's lock.
using Answer = std::function<void(Decision, std::string message)>;

struct PendingApproval {
    std::string id;
    std::string grant_id;
    std::string label;
    std::int64_t expires = 0;
    Proposal proposal;
};

// A grant holds at most this many proposals open at once (waiting for the user or still
// being prepared); the next is refused to its client. Twenty is more than a person answers
// in one sitting, and it bounds what one client makes the backend keep and work through.
inline constexpr std::size_t kMaxOpenProposals = 20;
// The preview of a proposal as "status" lists it: longer ones are cut there, so that the
// status stays small whatever clients propose; the approval dialog fetches the whole text.
inline constexpr std::size_t kListedPreviewBytes = 16 * 1024;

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

    // Takes one of the grant's places for an open proposal and names the proposal; the
    // German reason instead when the grant holds kMaxOpenProposals or is gone
    // (`access_ended` then says which).
    std::optional<std::string> open(const Grant& grant, std::string& pending_id, bool& access_ended);
    // Lists a proposal opened with open() for the user's answer; `answer` is called once
    // with the outcome. Nothing when the client withdrew it meanwhile; the grant's end
    // answers at once.
    void hold(const std::string& pending_id, Proposal proposal, Answer answer);
    // An opened proposal that failed before it was listed gives its place back.
    void close(const std::string& pending_id);
    // The client withdrew its proposal (cancelled, or it left): from here on nothing can
    // approve it, and the client gets no answer. False when the user had already decided.
    bool withdraw(const std::string& pending_id);
    // Takes the proposal out of the list for answering; none, with the German reason, when
    // it is not (or no longer) waiting. Decided under the one lock with withdraw(): a
    // proposal is either withdrawn or answered, never both.
    std::optional<PendingApproval> take(const Json& id, std::string* reason = nullptr);
    void decide(const std::string& pending_id, Decision decision, std::string message = {});
    // Ends the grants that expired or whose session was locked, and answers their clients.
    void prune();

    // The whole preview of a waiting proposal ("status" lists it cut); none when it is not waiting.
    std::optional<std::string> preview(const Json& id) const;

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
    // One open proposal, from open() to its answer.
    struct Slot {
        enum class State { Preparing, Listed, Deciding, Ended } state = State::Preparing;
        std::string grant_id;
        Answer answer;
        std::string reason;  // Ended: why
    };
    using Due = std::vector<std::pair<Answer, std::pair<Decision, std::string>>>;

    void prune_locked(Due& due);
    bool ended_by_lock(const std::string& grant_id) const;
    void end_locked(const std::string& grant_id, std::string reason, Due& due);
    static void answer_all(Due& due);

    BrokerOptions options_;
    mutable std::mutex mutex_;
    std::vector<Record> grants_;
    std::vector<PendingApproval> pending_;                   // listed, in the order they came
    std::map<std::string, Slot> slots_;                      // every open proposal by id
    std::deque<std::pair<std::string, std::string>> ended_;  // grant id and why, the latest few
    std::deque<std::string> withdrawn_;                      // proposals their clients withdrew, the latest few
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
// What the client reads when its grant holds kMaxOpenProposals already.
inline constexpr std::string_view kTooManyProposalsText =
    "Es warten bereits 20 Vorschläge dieser KI-Freigabe auf die Antwort des Benutzers. Bitte die Antworten abwarten "
    "und dann erneut vorschlagen; dieser Vorschlag wurde nicht angenommen.";
// What the user reads when answering a proposal that is no longer open.
inline constexpr std::string_view kNotOpenText =
    "Diese KI-Anfrage ist nicht mehr offen (beantwortet, abgelaufen oder mit der Freigabe beendet).";
inline constexpr std::string_view kWithdrawnText =
    "Diese KI-Anfrage ist nicht mehr offen: Der KI-Client hat sie zurückgezogen. Es wurde nichts gespeichert.";

// Random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);

}  // namespace trelvik::backend
