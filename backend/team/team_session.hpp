#pragma once
// The shared store that is open, if any: its document as the service last confirmed
// it, the working document the methods read and change, the local draft of a write the
// service has not confirmed, members and invitations, and the comparison under way.
// The offline copy and the draft are kept on disk sealed to the profile's own key.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <string>
#include <vector>

#include "backend/json.hpp"
#include "backend/team/comparison.hpp"
#include "backend/team/invitation_code.hpp"
#include "backend/team/team_client.hpp"

namespace trelvik::backend::team {

// What a profile in the local store holds (the identity is secret and stays inside).
struct Profile {
    std::string id, address, store, identity, recipient;
};
std::optional<Profile> profile_of(const Json& record);

// A form opened on an older revision of the shared document.
inline constexpr std::string_view kChangedBaseText = "Der Ausgangsstand hat sich geändert.";

class TeamSession {
public:
    // `session`: the local store's session; its lock ends a call to the service in flight.
    explicit TeamSession(std::filesystem::path data_dir, std::function<std::stop_token()> session = {});

    bool open() const noexcept { return open_; }
    // Called once a second: true when it is time to ask the service for news.
    bool poll_due();
    std::string context_id() const;
    const std::string& connection() const noexcept { return connection_; }
    Json& doc() noexcept { return working_; }
    const Json& doc() const noexcept { return working_; }
    // The state's context for this store; profiles are the local store's.
    Json context(Json profiles) const;

    // Opens the profile's store from the service, or its offline copy. Throws MethodError.
    void select(const Profile& profile, bool offline);
    void close() noexcept;

    // Sends the working document as the next revision. Throws MethodError when the
    // service did not confirm it; the change then stays as the draft.
    void commit(std::span<const std::string> touched);
    // The working document returns to the draft, or to the confirmed document.
    void rollback();
    // Reads the service's state; true when membership, role or access changed.
    bool refresh();

    // Team operations on the open store (each throws MethodError with the German text).
    std::string invite(const std::string& name, const std::string& recipient, const std::string& role,
                       std::int64_t hours, InvitationCode& code);
    void cancel_invitation(const std::string& id);
    void revoke_member(const std::string& id);
    // An edit lease for a form opened at the document revision the state showed.
    std::string begin_lease(std::int64_t base_revision);
    void end_lease(const std::string& token);
    void retry();
    void discard();
    Json compare();
    Json comparison_page(const Json& id, std::size_t entry_offset, std::size_t conflict_offset) const;
    Json comparison_value(const Json& id, const std::string& kind, const std::string& key, const std::string& side,
                          std::size_t offset) const;
    void add_choices(const Json& id, const Json& choices);
    void resolve(const Json& args);

    // Files of one profile, for removing it.
    static void remove_files(const std::filesystem::path& data_dir, const std::string& profile_id);
    static bool has_copy(const std::filesystem::path& data_dir, const std::string& profile_id);

    // Encrypts a document to the given receiving keys, as the service stores it.
    static std::string seal(const Json& doc, const std::vector<std::string>& recipients);

private:
    ServiceReply call(std::string_view verb, const std::string& path, const Json* body = nullptr);
    ServiceReply login();
    std::vector<std::string> recipients(const std::string& extra = {}, const std::string& without = {}) const;
    std::optional<Json> unseal(const std::string& document) const;
    void apply_listing(const Json& body);
    void push(const std::string& operation);
    void save_copy();
    void save_draft();
    void drop_draft();
    [[noreturn]] void fail(const ServiceReply& reply);

    std::filesystem::path dir_;
    int poll_seconds_ = 15;
    int poll_ticks_ = 0;
    bool open_ = false;
    bool offline_ = false;
    Profile profile_;
    std::string token_;
    std::string name_, role_, member_id_, connection_;
    Json members_ = Json::array(), invitations_ = Json::array();
    Json confirmed_;
    std::int64_t confirmed_revision_ = 0;
    std::string confirmed_sealed_;
    Json working_;
    bool draft_ = false;
    Json draft_before_;
    Json draft_mine_;
    std::int64_t draft_base_ = 0;
    std::string draft_operation_;
    struct Comparison {
        Json id;
        std::vector<Change> entries, conflicts;
        std::map<std::string, std::string> choices;
        std::int64_t theirs_revision = 0;
    };
    std::optional<Comparison> comparison_;
    std::function<std::stop_token()> session_;
};

}  // namespace trelvik::backend::team
