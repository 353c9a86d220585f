// The service's rules in process on SQLite and PostgreSQL, with a clock the test moves.
#include "team-service/service.hpp"

#include <gtest/gtest.h>

#include "lib/age/age.hpp"
#include "lib/base64/base64.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/team-service/support/service_process.hpp"

namespace trelvik::team {
namespace {

// SetUp gives this to the service and create sends it back; the two must agree or no store can be
// made.
constexpr const char* kBootstrap = "bootstrap-key-for-tests";

struct Person {
    // Each Person gets a new key pair, so two people in a test never share a recipient, and the
    // recipient is what the service tells them apart by.
    age::X25519Identity identity = age::X25519Identity::generate();
    std::string recipient() const { return identity.recipient().text(); }
};

// Any age file will do: the service never reads inside.
std::string sealed_document(const std::vector<const Person*>& to) {
    std::vector<age::X25519Recipient> keys;
    for (auto* p : to) keys.push_back(p->identity.recipient());
    secure::SecureBytes file;
    std::string text = R"({"servers":[]})";
    // age picks a fresh file key for each call, so two documents sealed to the same people still
    // differ. Tests can therefore tell a stored document from one that was refused.
    age::encrypt(keys, secure::as_bytes(text), file);
    return base64::encode(file);
}

// The parameter names the database engine. GoogleTest builds a new fixture for each test, so
// database, clock and people start afresh and no test sees another's stores.
class ServiceTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string database = testing::engine_database(GetParam(), dir.path() / "team.db", postgres);
        // An empty string means that no database could be prepared. The message is evaluated only
        // on failure, so postgres is not touched when the engine is SQLite and all went well.
        ASSERT_FALSE(database.empty()) << postgres->error();
        pool = std::make_unique<DbPool>(database);
        ServiceOptions options;
        // The lambda reads the member on each call, so adding to clock moves the service's time at
        // once, without building it again.
        options.now = [this] { return clock; };
        service = std::make_unique<TeamService>(*pool, std::string(kBootstrap), options);
    }

    // Calls the service directly, with the path already split and the bearer already taken from
    // its header, so no HTTP parsing is involved.
    ServiceResponse send(std::string verb, std::vector<std::string> path, json body = json::object(),
                         std::string bearer = {}) {
        ServiceRequest r;
        r.verb = std::move(verb);
        r.path = std::move(path);
        r.body = std::move(body);
        r.bearer = std::move(bearer);
        return service->handle(r);
    }

    // Creates a store with `admin` as its administrator; returns its id.
    std::string create(const Person& admin) {
        // A new store starts at revision 1, which is why the first change in the tests below names
        // 1 as its base.
        auto r = send("POST", {"v1", "stores"},
                      {{"bootstrap", kBootstrap},
                       {"name", "Betrieb"},
                       {"memberName", "Anna"},
                       {"recipient", admin.recipient()},
                       {"document", sealed_document({&admin})}});
        EXPECT_EQ(r.status, 201) << r.body.dump();
        // The fallback keeps a refused creation from throwing here; the expectation above has
        // already recorded the failure.
        return r.body.value("storeId", "");
    }

    // Answers the challenge as only the key's holder can.
    std::string login(const std::string& store, const Person& who) {
        auto r = send("POST", {"v1", "stores", store, "challenge"}, {{"recipient", who.recipient()}});
        // A refused challenge gives an empty token, which tests read as "cannot log in".
        if (r.status != 200) return {};
        auto sealed = base64::decode(r.body["challenge"].get<std::string>());
        secure::SecureBytes token;
        // The challenge is an age file sealed to the recipient, and its plaintext is the session
        // token itself. No second request is needed: holding the token proves possession of the
        // key.
        EXPECT_EQ(age::decrypt(who.identity, *sealed, token), age::Error::None);
        return std::string(token.begin(), token.end());
    }

    // Invites the person; returns the invitation id (the secret is "s" + name).
    std::string invite(const std::string& store, const std::string& token, const Person& who, const std::string& role,
                       std::int64_t base, int hours = 24) {
        // An invitation also stores a new document, so base must be the current revision and
        // success raises it by one: inviting at 1 leaves the store at 2. Joining later does not
        // raise it again.
        auto r = send(
            "POST", {"v1", "stores", store, "invitations"},
            {{"name", role},
             {"recipient", who.recipient()},
             {"role", role},
             {"hours", hours},
             {"secretHash", "2bb1b87d13acad6621975845e70f331de99e587ba9d7a8235e210fccde5a0411"},  // SHA-256 of "secret"
             {"baseRevision", base},
             {"document", sealed_document({&who})}},
            token);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body.value("invitationId", "");
    }

    // The default secret is the one whose hash invite sends, so a test passes its own only to get
    // it wrong.
    ServiceResponse join(const std::string& store, const std::string& invitation, const Person& who,
                         const std::string& secret = "secret") {
        return send("POST", {"v1", "stores", store, "join"},
                    {{"invitationId", invitation}, {"secret", secret}, {"recipient", who.recipient()}});
    }

    // Members are destroyed in reverse order: first the service, then the pool it uses, then the
    // PostgreSQL server, and last the directory with the files. Keep this order when adding
    // fields.
    testing::TempDir dir;
    std::unique_ptr<testing::PostgresServer> postgres;
    std::unique_ptr<DbPool> pool;
    // In seconds, so 3600 is one hour.
    std::int64_t clock = 1'000'000;
    std::unique_ptr<TeamService> service;
    Person admin, bruno, clara;
};

TEST_P(ServiceTest, FirstStartNeedsABootstrapKeyAndLaterStartsKeepTheFirst) {
    // A separate SQLite file for both engines, because the pool from SetUp has already been given
    // its key.
    DbPool fresh("sqlite:" + (dir.path() / "fresh.db").string());
    EXPECT_THROW(TeamService(fresh, std::nullopt), DbError);
    EXPECT_THROW(TeamService(fresh, std::string("too-short")), DbError);
    // The key of the first start stays; a later start without one is fine.
    TeamService again(*pool, std::nullopt);
    ServiceRequest r{"POST",
                     {"v1", "stores"},
                     {{"bootstrap", "another-key-entirely"},
                      {"name", "x"},
                      {"memberName", "y"},
                      {"recipient", admin.recipient()},
                      {"document", sealed_document({&admin})}}};
    auto refused = again.handle(r);
    // The key offered here was never set, so accepting it would mean that the later start had
    // dropped the check.
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["error"], "Der Initialisierungsschlüssel des Teamdienstes ist falsch.");
}

TEST_P(ServiceTest, WritesAreCompareAndSwapAndARepeatedOperationIsNotWrittenTwice) {
    std::string store = create(admin);
    std::string token = login(store, admin);
    // The base stays at 1 for all three writes. The first moves the store to 2. The second has the
    // same operation and gets the first result back, although its base is now stale. The third has
    // a new operation, so its base 1 is held against revision 2 and conflicts.
    json write{{"baseRevision", 1}, {"document", sealed_document({&admin})}, {"operation", "op-1"}};
    auto first = send("PUT", {"v1", "stores", store, "document"}, write, token);
    EXPECT_EQ(first.body["revision"], 2);
    auto again = send("PUT", {"v1", "stores", store, "document"}, write, token);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["revision"], 2);
    EXPECT_EQ(again.body["repeated"], true);
    write["operation"] = "op-2";
    auto stale = send("PUT", {"v1", "stores", store, "document"}, write, token);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.body["code"], "conflict");
    // Still 2: neither the repeat nor the conflict added a revision.
    EXPECT_EQ(send("GET", {"v1", "stores", store}, {}, token).body["revision"], 2);
}

TEST_P(ServiceTest, InvitationsAreBoundToTheKeySecretAndTime) {
    std::string store = create(admin);
    std::string token = login(store, admin);
    // Valid for 2 hours instead of the default 24, so that a short step of the clock can end it.
    std::string id = invite(store, token, bruno, "editor", 1, 2);

    // The attempts share one invitation and run in order. A wrong secret and an unknown id get the
    // same code, so the answer does not reveal whether an invitation exists; only a different key
    // has a code of its own.
    struct Case {
        const char* what;
        std::function<ServiceResponse()> attempt;
        const char* code;
    } cases[] = {
        {"another key", [&] { return join(store, id, clara); }, "invitation-recipient"},
        {"wrong secret", [&] { return join(store, id, bruno, "guess"); }, "invitation"},
        {"unknown invitation", [&] { return join(store, "00000000deadbeef", bruno); }, "invitation"},
    };
    for (auto& c : cases) {
        auto r = c.attempt();
        EXPECT_EQ(r.status, 403) << c.what;
        EXPECT_EQ(r.body["code"], c.code) << c.what;
    }
    EXPECT_NE(join(store, id, clara).body["error"].get<std::string>().find("anderen Empfangsschlüssel"),
              std::string::npos);

    // Exactly the two hours, from 1,000,000 to 1,007,200: an invitation has already expired at the
    // moment its time is up. That the answer is "invitation-expired" also shows that the failed
    // attempts did not use it up.
    clock += 2 * 3600;
    auto expired = join(store, id, bruno);
    EXPECT_EQ(expired.body["code"], "invitation-expired");
    EXPECT_EQ(expired.body["error"], "Diese Einladung ist abgelaufen. Bitte um eine neue Einladung.");

    EXPECT_EQ(send("GET", {"v1", "stores", store}, {}, token).status, 401);  // the session ran out too
    // Needs a new login because the old token no longer works, and base 2 because the first
    // invitation already moved the store on from 1.
    std::string fresh = invite(store, login(store, admin), bruno, "editor", 2);
    auto joined = join(store, fresh, bruno);
    EXPECT_EQ(joined.status, 200);
    EXPECT_EQ(joined.body["role"], "editor");
    EXPECT_EQ(join(store, fresh, bruno).status, 403);  // used up
}

TEST_P(ServiceTest, RolesAreEnforcedOnEveryRequest) {
    std::string store = create(admin);
    std::string admin_token = login(store, admin);
    // Inviting at base 1 leaves revision 2, the base that the cases below use. With a current
    // base, a 403 is due to the role and not to a conflict.
    ASSERT_EQ(join(store, invite(store, admin_token, bruno, "reader", 1), bruno).status, 200);
    std::string reader = login(store, bruno);
    ASSERT_FALSE(reader.empty());

    struct Case {
        const char* what;
        std::string verb;
        std::vector<std::string> path;
        json body;
    } cases[] = {
        {"write",
         "PUT",
         {"v1", "stores", store, "document"},
         {{"baseRevision", 2}, {"document", sealed_document({&bruno})}}},
        {"lease", "POST", {"v1", "stores", store, "leases"}, {{"baseRevision", 2}}},
        {"invite",
         "POST",
         {"v1", "stores", store, "invitations"},
         {{"name", "c"},
          {"recipient", clara.recipient()},
          {"role", "admin"},
          {"hours", 1},
          {"secretHash", "x"},
          {"baseRevision", 2},
          {"document", sealed_document({&clara})}}},
    };
    for (auto& c : cases) {
        auto r = send(c.verb, c.path, c.body, reader);
        EXPECT_EQ(r.status, 403) << c.what;
        EXPECT_EQ(r.body["code"], "forbidden") << c.what;
    }
    // The same write without a valid session is a 401: who is asking is settled before what they
    // may do.
    EXPECT_EQ(send("PUT", cases[0].path, cases[0].body, "not-a-token").status, 401);
    // The role limits changes only; the same session may still read the store.
    EXPECT_EQ(send("GET", {"v1", "stores", store}, {}, reader).status, 200);
}

TEST_P(ServiceTest, ARevokedMemberLosesItsSessionAndCannotLogInAgain) {
    std::string store = create(admin);
    std::string admin_token = login(store, admin);
    auto joined = join(store, invite(store, admin_token, bruno, "editor", 1), bruno);
    // The session has to exist before the member is revoked, or the 401 below would not show that
    // revoking ended it.
    std::string bruno_token = login(store, bruno);
    // Base 2 is the revision the invitation left, and the document sent along is sealed to the
    // administrator alone.
    auto revoked = send("DELETE", {"v1", "stores", store, "members", joined.body["memberId"]},
                        {{"baseRevision", 2}, {"document", sealed_document({&admin})}}, admin_token);
    EXPECT_EQ(revoked.status, 200) << revoked.body.dump();
    // 401 and not 403: the session itself is gone, not just its rights.
    EXPECT_EQ(send("GET", {"v1", "stores", store}, {}, bruno_token).status, 401);
    EXPECT_TRUE(login(store, bruno).empty());
    // The administrator's own member id is read from the store's state, since create returns only
    // the store's id.
    EXPECT_EQ(
        send("DELETE",
             {"v1", "stores", store, "members", send("GET", {"v1", "stores", store}, {}, admin_token).body["memberId"]},
             {}, admin_token)
            .status,
        400);  // not one's own access
}

TEST_P(ServiceTest, LeasesNeedTheCurrentRevision) {
    std::string store = create(admin);
    std::string token = login(store, admin);
    auto lease = send("POST", {"v1", "stores", store, "leases"}, {{"baseRevision", 1}}, token);
    ASSERT_EQ(lease.status, 200);
    EXPECT_FALSE(lease.body["editToken"].get<std::string>().empty());
    // This write names no lease and is accepted while one is held; it moves the store to revision
    // 2, which makes base 1 stale for the next lease.
    send("PUT", {"v1", "stores", store, "document"}, {{"baseRevision", 1}, {"document", sealed_document({&admin})}},
         token);
    EXPECT_EQ(send("POST", {"v1", "stores", store, "leases"}, {{"baseRevision", 1}}, token).status, 409);
    // A lease taken at an older revision can still be given back.
    EXPECT_EQ(send("DELETE", {"v1", "stores", store, "leases", lease.body["editToken"]}, {}, token).status, 200);
}

TEST_P(ServiceTest, AWriteThatIsRefusedChangesNothing) {
    std::string store = create(admin);
    std::string expiring = login(store, admin);
    // The step equals the full lifetime, so the first token is just past use, and the
    // administrator needs a second one for the rest of the test.
    clock += 3600;  // sessions last an hour
    std::string admin_token = login(store, admin);
    ASSERT_EQ(join(store, invite(store, admin_token, bruno, "reader", 1), bruno).status, 200);
    std::string reader = login(store, bruno);
    // The revision is 2 after the first invitation and 3 after this one.
    auto joined = join(store, invite(store, admin_token, clara, "editor", 2), clara);
    std::string revoked = login(store, clara);
    // Revoking without a document leaves the revision at 3, so the writes below carry the current
    // base and cannot fail as conflicts.
    ASSERT_EQ(send("DELETE", {"v1", "stores", store, "members", joined.body["memberId"]}, {}, admin_token).status, 200);
    // Kept for comparison at the end: every refused write brings a newly sealed document, so one
    // that slipped through would show.
    const std::string document = send("GET", {"v1", "stores", store}, {}, admin_token).body["document"];

    struct Case {
        const char* what;
        std::string store, token;
        int status;
        const char* code;
    } cases[] = {
        {"no session", store, "", 401, "session"},
        {"an unknown token", store, "not-a-token", 401, "session"},
        {"a session that ran out", store, expiring, 401, "session"},
        {"a reader", store, reader, 403, "forbidden"},
        {"a revoked member", store, revoked, 401, "session"},
        {"another store", "00000000000000000000000000000000", admin_token, 404, "no-store"},
    };
    // Each case runs without an operation and with one, as a write that carries one could leave a
    // record of it behind.
    for (const char* operation : {"", "op-refused"}) {
        for (auto& c : cases) {
            json write{{"baseRevision", 3}, {"document", sealed_document({&admin})}};
            if (*operation != '\0') write["operation"] = operation;
            auto r = send("PUT", {"v1", "stores", c.store, "document"}, write, c.token);
            EXPECT_EQ(r.status, c.status) << c.what << " " << operation;
            EXPECT_EQ(r.body["code"], c.code) << c.what << " " << operation;
        }
    }
    auto state = send("GET", {"v1", "stores", store}, {}, admin_token);
    EXPECT_EQ(state.body["revision"], 3);
    EXPECT_EQ(state.body["document"], document);
    // No refused write left its operation behind: the member's own is written, not repeated.
    auto own =
        send("PUT", {"v1", "stores", store, "document"},
             {{"baseRevision", 3}, {"document", sealed_document({&admin})}, {"operation", "op-refused"}}, admin_token);
    EXPECT_EQ(own.body["revision"], 4);
    EXPECT_FALSE(own.body.contains("repeated"));
}

TEST_P(ServiceTest, ASessionFirstUsedByAConflictingWriteStaysInUse) {
    std::string store = create(admin);
    std::string token = login(store, admin);
    // Base 7 cannot match a store at revision 1, so the write is sure to conflict.
    json stale{{"baseRevision", 7}, {"document", sealed_document({&admin})}, {"operation", "op-stale"}};
    // The refusal must not undo the note that the session has been used; otherwise it would still
    // count as unanswered and could be dropped below.
    EXPECT_EQ(send("PUT", {"v1", "stores", store, "document"}, stale, token).status, 409);
    // Challenges no one answers drop the oldest unanswered sessions, never one in use.
    for (int i = 0; i < 6; ++i) {
        ++clock;  // each newer than the one before
        // The returned token is thrown away, so the service never sees it used and the session
        // stays unanswered. Six seconds in all are far from the hour at which the first session
        // would end by itself.
        login(store, admin);
    }
    EXPECT_EQ(send("GET", {"v1", "stores", store}, {}, token).status, 200);
}

// The engine's name becomes the suffix of each test name, so it may contain only characters
// GoogleTest allows there, and a run can be narrowed to one engine by filter.
INSTANTIATE_TEST_SUITE_P(Engines, ServiceTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace trelvik::team
