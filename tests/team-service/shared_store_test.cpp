// Two real backends, each with its own data folder, share a store through a real team
// service: create, invite, join, edit, conflict and resolve, roles, revocation, a killed
// service, and what the service gets to see.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "lib/age/header.hpp"
#include "lib/base64/base64.hpp"
#include "team-service/db.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/team-service/support/service_process.hpp"
#include "tests/team-service/support/team_store.hpp"

namespace trelvik::testing {
namespace {

// Writes each digest byte as two lowercase digits, high half first, so a byte 0x4f becomes "4f"
// and the 32 bytes of a SHA-256 become 64 characters.
std::string sha256_hex(const std::string& text) {
    unsigned char d[32];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned char b : d) {
        static const char* hex = "0123456789abcdef";
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// A file that cannot be opened gives an empty string, because the iterator is at its end from the
// start. stored_bytes() leans on this for SQLite side files that may be absent.
std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number of receiving keys the service's current document is sealed to.
std::size_t sealed_to(const std::string& database) {
    // Reads the database directly instead of asking the service, so the count does not depend on
    // what a backend reports. Just the first row is used, which fits tests that create one store
    // per database.
    auto rows = team::open_db(database)->run("SELECT document FROM stores");
    std::string document = rows.empty() ? std::string() : rows[0].text(0);
    auto bytes = base64::decode(document);
    age::Header header;
    // Text that does not decode and a header that does not parse both count as 0, so a test
    // expecting 3 or 2 keys fails on the number.
    if (!bytes || !age::parse_header(*bytes, header)) return 0;
    return header.stanzas.size();
}

// Returns a pointer into the given state, or null when no server has the name. The state must
// outlive the pointer; a temporary is enough when the result is just compared with null in the
// same expression.
const json* server_named(const json& state, const std::string& name) {
    for (const auto& s : state["servers"])
        if (s.value("name", "") == name) return &s;
    return nullptr;
}

// One backend with a data folder of its own and a local store already created when the constructor
// returns. The operators pass through to the process, so with the fixture's pointers **a is the
// BackendProcess and (*a)->result(...) calls it.
class Member {
public:
    Member(const std::filesystem::path& dir) : process_(BackendOptions{dir, {{"TRELVIK_TEAM_POLL_SECONDS", "0"}}}) {
        create_store(process_);
    }
    BackendProcess& operator*() { return process_; }
    BackendProcess* operator->() { return &process_; }

private:
    BackendProcess process_;
};

// The same suite on both storage engines.
class SharedStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Folder "c" is made for tests that start a third Member themselves; SetUp starts just A
        // and B.
        for (const char* sub : {"a", "b", "c"}) std::filesystem::create_directories(dir.path() / sub);
        database = engine_database(GetParam(), db_path(), postgres);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use service,
        // a and b without checking them for null.
        ASSERT_FALSE(database.empty()) << postgres->error();
        service = std::make_unique<ServiceProcess>(ServiceOptions{database});
        ASSERT_TRUE(service->started()) << service->error();
        a = std::make_unique<Member>(dir.path() / "a");
        b = std::make_unique<Member>(dir.path() / "b");
    }

    std::filesystem::path db_path() const { return dir.path() / "team.db"; }

    // A creates the store "Betrieb" and opens it; returns A's profile id.
    std::string create_and_open(BackendProcess& owner) {
        // The state checks here are not fatal: a wrong role or connection is reported and the test
        // goes on with the profile id.
        OpenedStore store = create_and_open_store(owner, service->address());
        EXPECT_EQ(store.state["context"]["shared"], true);
        EXPECT_EQ(store.state["context"]["role"], "admin");
        EXPECT_EQ(store.state["context"]["connection"], "online");
        return store.profile_id;
    }

    // The admin invites the joiner's fresh profile with the role; the joiner checks the
    // fingerprint, joins and opens the store. Returns the joiner's state.
    json invite_and_join(BackendProcess& admin, BackendProcess& joiner, const std::string& name,
                         const std::string& role) {
        // The order is fixed by what each step hands on: the profile supplies the recipient key
        // for the invitation, the invitation's id fetches the code, and the code is what the
        // joiner previews and joins with.
        json profile = joiner.result("team-prepare");
        json state = admin.result("team-invite", stamped(admin, {{"name", name},
                                                                 {"recipient", profile["recipient"]},
                                                                 {"role", role},
                                                                 {"hours", 24},
                                                                 {"confirmed", true}}));
        // Found by name, with the last match winning, so a test should not reuse a name within one
        // store. Without a match the value stays null and the role check below fails.
        json invitation;
        for (const auto& i : state["context"]["invitations"])
            if (i["name"] == name) invitation = i;
        EXPECT_EQ(invitation["role"], role);
        std::string code = admin.result("team-invitation-code", {{"id", invitation["id"]}});
        // The number 41 is arbitrary; the reply has to carry the same one back, which ties it to
        // this request.
        json preview = joiner.result("team-preview-invitation", {{"requestId", 41}, {"invitation", code}});
        EXPECT_EQ(preview["requestId"], 41);
        // The fingerprint is the hash of the whole code string, computed here independently of the
        // backend.
        EXPECT_EQ(preview["fingerprint"], sha256_hex(code));
        EXPECT_EQ(preview["address"], service->address());
        // Joining and opening are separate steps: the state returned to the caller comes from the
        // team-select that follows.
        joiner.result("team-join", {{"profileId", profile["id"]}, {"invitation", code}, {"confirmed", true}});
        return joiner.result("team-select", {{"id", profile["id"]}, {"offline", false}});
    }

    json save_server(BackendProcess& who, json server) {
        // The stamp is taken at the moment of the call, so the write builds on the revision this
        // backend shows now. A test that needs an outdated write must call stamped() earlier and
        // keep the form. The whole reply is returned, so the caller has to check "ok" itself.
        return who.call("save-server", stamped(who, {{"server", std::move(server)}}));
    }

    // Every file the database keeps on disk.
    std::string stored_bytes() const {
        std::string bytes;
        // A set postgres pointer means the data lies in that server's directory, which is read
        // with all its subfolders; otherwise the SQLite file is used.
        if (postgres) {
            for (const auto& f : std::filesystem::recursive_directory_iterator(postgres->data_dir()))
                if (f.is_regular_file()) bytes += file_bytes(f.path());
        } else {
            // With write-ahead logging, recent SQLite writes may still sit in the "-wal" file, so
            // searching the main file alone could miss them.
            for (const char* suffix : {"", "-wal", "-shm"}) bytes += file_bytes(db_path().string() + suffix);
        }
        return bytes;
    }

    TempDir dir;
    std::unique_ptr<PostgresServer> postgres;
    std::string database;
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<Member> a, b;
};

TEST_P(SharedStoreTest, MembersShareEditsAndSettleAConflictThroughTheComparison) {
    create_and_open(**a);
    json joined = invite_and_join(**a, **b, "Bruno", "editor");
    EXPECT_EQ(joined["context"]["name"], "Betrieb");
    EXPECT_EQ(joined["context"]["role"], "editor");
    EXPECT_EQ(joined["context"]["readOnly"], false);

    ASSERT_EQ(save_server(**a, {{"name", "db-01"}, {"host", "10.0.0.5"}, {"protocol", "SSH"}, {"port", 22}})["ok"],
              true);
    // B has to refresh before it edits: this brings it the revision with db-01 and the id that
    // makes both later saves change the same server.
    json seen = (*b)->result("team-refresh");
    const json* server = server_named(seen, "db-01");
    ASSERT_NE(server, nullptr);
    json id = (*server)["id"];

    // A opens its form at the common revision; B stores first; A's write is not confirmed.
    json a_form = stamped(
        **a, {{"server", {{"id", id}, {"name", "db-01"}, {"host", "10.0.0.7"}, {"protocol", "SSH"}, {"port", 22}}}});
    // save_server() stamps B's write with the revision B has just fetched, so it is accepted and
    // moves the store past the base held in a_form.
    ASSERT_EQ(save_server(
                  **b, {{"id", id}, {"name", "db-01"}, {"host", "10.0.0.6"}, {"protocol", "SSH"}, {"port", 22}})["ok"],
              true);
    // Sent with the stamp taken before B's save. The refusal does not discard the values: the
    // snapshot below still shows them as a pending write.
    std::string refused = (*a)->error("save-server", a_form);
    EXPECT_NE(refused.find("Entwurf"), std::string::npos) << refused;

    json draft = (*a)->result("snapshot");
    EXPECT_EQ(draft["context"]["pending"], "write");
    EXPECT_EQ(draft["context"]["connection"], "conflict");
    EXPECT_EQ((*server_named(draft, "db-01"))["host"], "10.0.0.7");  // the draft stays visible

    json comparison = (*a)->result("team-compare");
    // Name, protocol and port are the same on both sides, so the host is the sole conflict.
    ASSERT_EQ(comparison["conflictsTotal"], 1);
    json conflict = comparison["conflicts"][0];
    EXPECT_EQ(conflict["collection"], "servers");
    EXPECT_EQ(conflict["field"], "host");
    EXPECT_EQ(conflict["before"], "10.0.0.5");
    EXPECT_EQ(conflict["mine"], "10.0.0.7");
    EXPECT_EQ(conflict["theirs"], "10.0.0.6");

    // Long values can be read in sections, hence the offset; this short one arrives from offset 0
    // with its full text. Key and side select which value of the comparison is meant.
    json section = (*a)->result("team-comparison-value", {{"comparisonId", comparison["comparisonId"]},
                                                          {"kind", "conflict"},
                                                          {"key", conflict["key"]},
                                                          {"side", "theirs"},
                                                          {"offset", 0}});
    EXPECT_EQ(section["value"]["text"], "10.0.0.6");
    EXPECT_EQ(section["value"]["offset"], 0);

    // Undecided conflicts block the resolve.
    EXPECT_NE((*a)->error("team-resolve", {{"comparisonId", comparison["comparisonId"]}, {"confirmed", true}})
                  .find("Fassung"),
              std::string::npos);
    // Choices map a conflict's key to the side that wins. The comparisonId ties them to the
    // comparison they were made on, and the same id goes into the resolve.
    json ack = (*a)->result("team-comparison-choices",
                            {{"comparisonId", comparison["comparisonId"]}, {"choices", {{conflict["key"], "mine"}}}});
    EXPECT_EQ(ack["comparisonId"], comparison["comparisonId"]);
    json settled = (*a)->result("team-resolve", {{"comparisonId", comparison["comparisonId"]}, {"confirmed", true}});
    EXPECT_EQ(settled["context"]["pending"], "");
    EXPECT_EQ(settled["context"]["connection"], "online");
    EXPECT_EQ((*server_named(settled, "db-01"))["host"], "10.0.0.7");

    json b_after = (*b)->result("team-refresh");
    EXPECT_EQ((*server_named(b_after, "db-01"))["host"], "10.0.0.7");
}

// A form opens with the revision the state shows and takes an edit lease on it. Membership
// changes move the service's revision without touching the document; leases must still be
// granted on the shown revision, for the admin and for the member who joined.
TEST_P(SharedStoreTest, EditLeasesHoldAfterMembershipChanges) {
    create_and_open(**a);
    invite_and_join(**a, **b, "Bruno", "editor");

    // Returns the form whose revision the lease was taken on, so the caller can add a server to it
    // and save on exactly that revision.
    auto lease = [](BackendProcess& who, int request) {
        json form = stamped(who, {});
        json reply = who.call(
            "team-edit-begin",
            {{"requestId", request}, {"contextId", form["contextId"]}, {"baseRevision", form["baseRevision"]}});
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(reply["result"]["requestId"], request);
        return form;
    };

    json a_form = lease(**a, 7);
    a_form["server"] = {{"name", "db-01"}, {"host", "10.0.0.5"}, {"protocol", "SSH"}, {"port", 22}};
    ASSERT_EQ((*a)->call("save-server", a_form)["ok"], true);
    // More than a check: the refresh moves B to the revision with A's server, and the form B opens
    // next is stamped with it.
    EXPECT_NE(server_named((*b)->result("team-refresh"), "db-01"), nullptr);

    json b_form = lease(**b, 8);
    b_form["server"] = {{"name", "web-01"}, {"host", "10.0.0.9"}, {"protocol", "SSH"}, {"port", 22}};
    ASSERT_EQ((*b)->call("save-server", b_form)["ok"], true);
    // Likewise brings A up to date with B's save before A stamps the invitation below.
    EXPECT_NE(server_named((*a)->result("team-refresh"), "web-01"), nullptr);

    // A membership change made by the other side, not yet seen here: the lease still holds.
    json c_profile = (*a)->result("team-prepare");
    (*a)->result("team-invite", stamped(**a, {{"name", "Clara"},
                                              {"recipient", c_profile["recipient"]},
                                              {"role", "reader"},
                                              {"hours", 1},
                                              {"confirmed", true}}));
    // B has not refreshed since the invitation. Nobody joins with Clara's key, which is why it can
    // come from A's own backend; creating the invitation is already the change under test.
    lease(**b, 9);

    // A form opened before the other side changed the document stays refused.
    json stale = stamped(**b, {});
    // Unlike the invitation above, this save changes the document itself, so the revision stamped
    // into the stale form no longer serves as a base.
    save_server(**a, {{"name", "db-02"}, {"host", "10.0.0.6"}, {"protocol", "SSH"}, {"port", 22}});
    std::string refused =
        (*b)->error("team-edit-begin",
                    {{"requestId", 10}, {"contextId", stale["contextId"]}, {"baseRevision", stale["baseRevision"]}});
    EXPECT_NE(refused.find("Ausgangsstand"), std::string::npos) << refused;
}

// Checks the two limits on a member: a reader's save is turned down without leaving a draft, and a
// revoked member's key is dropped from the sealed document, so what is saved afterwards does not
// reach that member.
TEST_P(SharedStoreTest, ReaderIsRefusedAndARevokedMemberCannotReadLaterRevisions) {
    create_and_open(**a);
    invite_and_join(**a, **b, "Bruno", "editor");
    Member c(dir.path() / "c");
    json reader = invite_and_join(**a, *c, "Clara", "reader");
    EXPECT_EQ(reader["context"]["readOnly"], true);

    std::string refused =
        c->error("save-server",
                 stamped(*c, {{"server", {{"name", "web-01"}, {"host", "h"}, {"protocol", "SSH"}, {"port", 22}}}}));
    EXPECT_NE(refused.find("Rolle Lesen"), std::string::npos) << refused;
    // A refusal because of the role leaves nothing pending, in contrast to a conflict, where the
    // draft is kept for a later decision.
    EXPECT_EQ(c->result("snapshot")["context"]["pending"], "");

    // One key each for Anna's store profile, Bruno and Clara.
    EXPECT_EQ(sealed_to(database), 3u);
    json members = (*a)->result("team-refresh")["context"]["members"];
    // Revocation works by member id, which has to be looked up by name in a fresh state.
    json clara;
    for (const auto& m : members)
        if (m["name"] == "Clara") clara = m;
    json after = (*a)->result("team-revoke-member", stamped(**a, {{"id", clara["id"]}, {"confirmed", true}}));
    EXPECT_EQ(after["context"]["members"].size(), 2u);
    // The count falls with the revocation itself, before any further save, so the document has
    // been sealed again for the two who remain.
    EXPECT_EQ(sealed_to(database), 2u);  // Clara's key opens no later revision

    // Saved after the revocation so that there is something new which Clara's backend must not
    // show.
    ASSERT_EQ(save_server(**a, {{"name", "after-revoke"}, {"host", "h"}, {"protocol", "SSH"}, {"port", 22}})["ok"],
              true);
    // The refresh still returns a state rather than an error; the loss of access is reported
    // through the connection value.
    json revoked = c->result("team-refresh");
    EXPECT_EQ(revoked["context"]["connection"], "revoked");
    EXPECT_EQ(server_named(revoked, "after-revoke"), nullptr);
    json profile = revoked["context"]["profiles"][0];
    // Opening the profile again is refused, yet the profile stays in the list, marked as revoked.
    std::string again = c->error("team-select", {{"id", profile["id"]}, {"offline", false}});
    EXPECT_NE(again.find("Mitglied"), std::string::npos) << again;
    EXPECT_EQ(c->result("snapshot")["context"]["profiles"][0]["revoked"], true);
}

TEST_P(SharedStoreTest, WrongBootstrapKeyAndACodeForAnotherKeyAreRefusedInGerman) {
    json profile = (*a)->result("team-prepare");
    // The failed attempt leaves the profile in place with "create" pending, so the second attempt
    // below can use the same profile id.
    std::string wrong = (*a)->error("team-create", {{"profileId", profile["id"]},
                                                    {"address", service->address()},
                                                    {"name", "Betrieb"},
                                                    {"memberName", "Anna"},
                                                    {"bootstrap", "not-the-bootstrap-key"},
                                                    {"shareLocal", false},
                                                    {"confirmed", true}});
    EXPECT_EQ(wrong, "Der Initialisierungsschlüssel des Teamdienstes ist falsch.");
    json card = (*a)->result("snapshot")["context"]["profiles"][0];
    EXPECT_EQ(card["pending"], "create");  // the card offers the retry
    EXPECT_EQ(card["joined"], false);

    // The retry with the right key completes the same profile.
    (*a)->result("team-create", {{"profileId", profile["id"]},
                                 {"address", service->address()},
                                 {"name", "Betrieb"},
                                 {"memberName", "Anna"},
                                 {"bootstrap", kServiceBootstrap},
                                 {"shareLocal", false},
                                 {"confirmed", true}});
    (*a)->result("team-select", {{"id", profile["id"]}, {"offline", false}});

    // An invitation for someone else's key does not let B in.
    Member c(dir.path() / "c");
    // C never joins; it supplies a recipient key that differs from B's.
    json other = c->result("team-prepare");
    json state = (*a)->result("team-invite", stamped(**a, {{"name", "Clara"},
                                                           {"recipient", other["recipient"]},
                                                           {"role", "editor"},
                                                           {"hours", 1},
                                                           {"confirmed", true}}));
    // Index 0 is enough because this store is new and Clara's is its first invitation.
    std::string code = (*a)->result("team-invitation-code", {{"id", state["context"]["invitations"][0]["id"]}});
    json mine = (*b)->result("team-prepare");
    // B holds the complete code, but its profile has another key than the one the invitation was
    // made for, and that alone must stop the join.
    std::string refused =
        (*b)->error("team-join", {{"profileId", mine["id"]}, {"invitation", code}, {"confirmed", true}});
    EXPECT_NE(refused.find("anderen Empfangsschlüssel"), std::string::npos) << refused;

    // Covers an empty code, one with a plausible prefix but a broken remainder, and plain text;
    // the message must be about the invitation code in each case.
    for (const char* bad : {"", "TRELVIK-TEAM-1:abc", "irgendwas"})
        EXPECT_NE(
            (*b)->error("team-preview-invitation", {{"requestId", 1}, {"invitation", bad}}).find("Einladungscode"),
            std::string::npos)
            << bad;
    // Durations of 169 and 0 hours must both be refused, one too long and one too short. The two
    // messages are compared with each other, so the test does not depend on their wording.
    EXPECT_EQ((*a)->error("team-invite", stamped(**a, {{"name", "X"},
                                                       {"recipient", other["recipient"]},
                                                       {"role", "editor"},
                                                       {"hours", 169},
                                                       {"confirmed", true}})),
              (*a)->error("team-invite", stamped(**a, {{"name", "X"},
                                                       {"recipient", other["recipient"]},
                                                       {"role", "editor"},
                                                       {"hours", 0},
                                                       {"confirmed", true}})));
}

// One thread keeps saving while the service is killed under it. Saves answered with ok must be
// there after the restart, and the ones that failed must arrive through the kept draft, so that
// all 30 servers exist in the end.
TEST_P(SharedStoreTest, ServiceKilledDuringWritesLosesNoConfirmedWrite) {
    create_and_open(**a);
    invite_and_join(**a, **b, "Bruno", "editor");
    // Needs no lock: the writer thread alone appends to it, and the test reads it after join().
    // The counter is atomic because the test thread polls it while the writer is running.
    std::vector<std::string> confirmed;
    std::atomic<int> done{0};
    std::thread writer([&] {
        for (int i = 0; i < 30; ++i) {
            std::string name = "srv-" + std::to_string(i);
            if (save_server(**a, {{"name", name}, {"host", "h"}, {"protocol", "SSH"}, {"port", 22}})["ok"] == true)
                confirmed.push_back(name);
            // Set after the reply has been handled, so done == 8 means that eight saves have been
            // answered and recorded before the kill.
            done = i + 1;
        }
    });
    while (done < 8) std::this_thread::yield();
    service->kill_hard();
    // The writer goes through its remaining saves against the dead service; those failures are
    // what leaves the draft behind.
    writer.join();
    ASSERT_GE(confirmed.size(), 8u);
    // Fewer than 30 confirmed saves proves that the kill fell into the run and not after it.
    EXPECT_LT(confirmed.size(), 30u);
    EXPECT_EQ((*a)->result("snapshot")["context"]["pending"], "write");

    service->restart();
    ASSERT_TRUE(service->started()) << service->error();
    // Asked of B, since A's view includes its own draft and could hide a write the service had
    // lost.
    json seen = (*b)->result("team-refresh");
    for (const auto& name : confirmed) EXPECT_NE(server_named(seen, name), nullptr) << name;

    // The kept draft goes out on retry. When the kill fell after the service had stored a
    // write but before its reply left, the draft meets that write as a newer shared state
    // (as the workspaces page warns); its comparison then settles it with the own values.
    json reply = (*a)->call("team-retry");
    // Null when the retry is refused; the branch below then fills it from the resolve, so the
    // final check works for both outcomes.
    json retried = reply.value("result", json());
    if (reply.value("ok", false) != true) {
        EXPECT_NE(reply.value("error", std::string()).find("inzwischen geändert"), std::string::npos) << reply.dump();
        json comparison = (*a)->result("team-compare");
        json choices = json::object();
        for (const auto& conflict : comparison["conflicts"]) choices[conflict["key"].get<std::string>()] = "mine";
        // The comparison may hold no conflicts, for example when both sides have the same values.
        // Then there is nothing to choose and the resolve follows directly.
        if (!choices.empty())
            (*a)->result("team-comparison-choices",
                         {{"comparisonId", comparison["comparisonId"]}, {"choices", choices}});
        retried = (*a)->result("team-resolve", {{"comparisonId", comparison["comparisonId"]}, {"confirmed", true}});
    }
    EXPECT_EQ(retried["context"]["pending"], "");
    json all = (*b)->result("team-refresh");
    // If the kill came after srv-11 was confirmed, srv-12 to srv-29 can reach B just through A's
    // draft, so this covers the failed saves as well as the confirmed ones.
    for (int i = 0; i < 30; ++i) EXPECT_NE(server_named(all, "srv-" + std::to_string(i)), nullptr) << i;
}

// Saves a server and a password with unmistakable values, then searches the raw database files for
// them, so a chance match is unlikely.
TEST_P(SharedStoreTest, TheServiceDatabaseHoldsNoPlaintext) {
    create_and_open(**a);
    ASSERT_EQ(save_server(
                  **a, {{"name", "kundendb-geheim-17"}, {"host", "10.9.8.7"}, {"protocol", "SSH"}, {"port", 22}})["ok"],
              true);
    json credential = (*a)->call(
        "save-credential",
        stamped(
            **a,
            {{"credential",
              {{"name", "root"}, {"kind", "password"}, {"username", "root"}, {"secret", "Zugangs-Geheimnis-4711"}}}}));
    ASSERT_EQ(credential["ok"], true) << credential.dump();
    (*a)->finish();
    // Killed before the files are read, so the service is not writing to them during the search.
    service->kill_hard();
    std::string bytes = stored_bytes();
    // Without this check, a wrong path would yield no bytes and the search below would pass
    // without having looked at anything.
    ASSERT_FALSE(bytes.empty());
    for (const char* secret : {"kundendb-geheim-17", "10.9.8.7", "Zugangs-Geheimnis-4711"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

TEST_P(SharedStoreTest, SupportInventoryCopiesOnlyTheChosenFactsAndOpensOffline) {
    // No team store is open yet, so this goes into A's local store. Owner and user are set so that
    // their absence from the copy means something.
    ASSERT_EQ(save_server(**a, {{"name", "inv-01"},
                                {"host", "10.2.0.1"},
                                {"protocol", "SSH"},
                                {"port", 22},
                                {"user", "root"},
                                {"project", "Kunde"},
                                {"owner", "Team B"}})["ok"],
              true);
    json id = (*a)->result("snapshot")["servers"][0]["id"];
    json profile = (*a)->result("team-prepare");
    // Just "project" is chosen as an extra field. The name is not listed here but still comes
    // along, as the offline check further down shows.
    json selection{{"fields", {"project"}}, {"notes", json::object()}, {"servers", {id}}};
    json preview = (*a)->result("team-preview-inventory", {{"profileId", profile["id"]}, {"inventory", selection}});
    EXPECT_EQ(preview["selection"], selection);
    ASSERT_EQ(preview["servers"].size(), 1u);
    EXPECT_EQ(preview["servers"][0]["project"], "Kunde");
    EXPECT_FALSE(preview["servers"][0].contains("owner"));
    EXPECT_FALSE(preview["servers"][0].contains("user"));

    json create{{"profileId", profile["id"]},
                {"address", service->address()},
                {"name", "Support"},
                {"memberName", "Anna"},
                {"bootstrap", kServiceBootstrap},
                {"inventory", selection},
                {"inventoryDigest", "stale"},
                {"confirmed", true}};
    // The digest must match the previewed inventory. A wrong one stops the creation, and the same
    // request goes through once it carries the preview's digest, so what is shared is what was
    // shown.
    EXPECT_NE((*a)->error("team-create", create).find("Inventarvorschau"), std::string::npos);
    create["inventoryDigest"] = preview["digest"];
    (*a)->result("team-create", create);
    json shared = (*a)->result("team-select", {{"id", profile["id"]}, {"offline", false}});
    ASSERT_EQ(shared["servers"].size(), 1u);
    EXPECT_EQ(shared["servers"][0]["project"], "Kunde");
    EXPECT_FALSE(shared["servers"][0].contains("user"));
    // Opening the store online has left a local copy, which the offline opening below depends on.
    EXPECT_EQ(shared["context"]["profiles"][0]["cached"], true);

    // With the service gone, the offline state cannot have come from it.
    service->kill_hard();
    json offline = (*a)->result("team-select", {{"id", profile["id"]}, {"offline", true}});
    EXPECT_EQ(offline["context"]["connection"], "offline");
    EXPECT_EQ(offline["context"]["readOnly"], true);
    EXPECT_EQ(offline["servers"][0]["name"], "inv-01");
    EXPECT_NE(save_server(**a, {{"name", "x"}, {"host", "h"}, {"protocol", "SSH"}, {"port", 22}})["ok"], true);

    json removed = (*a)->result("team-remove", {{"id", profile["id"]}, {"confirmed", true}});
    // Removing the open profile switches back to the local store, where the user field left out of
    // the copy is still present.
    EXPECT_EQ(removed["context"]["id"], "local");
    EXPECT_TRUE(removed["context"]["profiles"].empty());
    EXPECT_EQ(removed["servers"][0]["user"], "root");  // the local store is as it was
}

// The engine name becomes the end of each test's name, as in ".../sqlite". GoogleTest accepts just
// letters, digits and underscores there, which a further engine's name must respect.
INSTANTIATE_TEST_SUITE_P(Engines, SharedStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace trelvik::testing
