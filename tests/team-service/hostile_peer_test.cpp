// The real service against crafted requests, on SQLite and PostgreSQL alike: a chunked
// body past the bound, many joins of one invitation at once, a NUL byte in ids and
// texts, invalid UTF-8 in a path, clients that send slowly or nothing, heads and bodies
// too large to hold, and challenges no one answers. Requests go over plain sockets, byte for byte as
// written here, so that no client library mends them on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <fstream>
#include <map>
#include <thread>

#include "lib/age/age.hpp"
#include "lib/base64/base64.hpp"
#include "team-service/db.hpp"
#include "team-service/http_limits.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/support/wait.hpp"
#include "tests/team-service/support/engine_service_test.hpp"

namespace trelvik::testing {
namespace {

constexpr std::size_t kMaxRequestBody = team::http_limits::kMaxBody;

struct Person {
    age::X25519Identity identity = age::X25519Identity::generate();
    std::string recipient() const { return identity.recipient().text(); }
};

std::string sealed_document(const Person& to) {
    std::vector<age::X25519Recipient> keys{to.identity.recipient()};
    secure::SecureBytes file;
    std::string text = R"({"servers":[]})";
    age::encrypt(keys, secure::as_bytes(text), file);
    return base64::encode(file);
}

// SHA-256 of "secret".
constexpr const char* kSecretHash = "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b";

class HostilePeerTest : public EngineServiceTest {
protected:
    int port() const { return service->port(); }

    // The store "Betrieb" with the admin as its only member: its id.
    std::string create() {
        auto r = send("POST", "/v1/stores",
                      json{{"bootstrap", kServiceBootstrap},
                           {"name", "Betrieb"},
                           {"memberName", "Anna"},
                           {"recipient", admin.recipient()},
                           {"document", sealed_document(admin)}});
        EXPECT_EQ(r.status, 201) << r.body.dump();
        return r.body.value("storeId", "");
    }

    std::string login(const std::string& store, const Person& who) {
        auto r = send("POST", "/v1/stores/" + store + "/challenge", json{{"recipient", who.recipient()}});
        if (r.status != 200) return {};
        auto sealed = base64::decode(r.body["challenge"].get<std::string>());
        secure::SecureBytes token;
        EXPECT_EQ(age::decrypt(who.identity, *sealed, token), age::Error::None);
        return std::string(token.begin(), token.end());
    }

    json store_state(const std::string& store, const std::string& token) {
        return send("GET", "/v1/stores/" + store, nullptr, token).body;
    }

    std::int64_t revision(const std::string& store, const std::string& token) {
        return store_state(store, token).value("revision", std::int64_t{0});
    }

    // Joins with an invitation as the invited key does.
    Reply join(const std::string& store, const Reply& invitation, const Person& who) {
        return send("POST", "/v1/stores/" + store + "/join",
                    json{{"invitationId", invitation.body["invitationId"]},
                         {"secret", "secret"},
                         {"recipient", who.recipient()}});
    }

    Reply invite(const std::string& store, const std::string& token, const Person& who, const std::string& name) {
        return send("POST", "/v1/stores/" + store + "/invitations",
                    json{{"name", name},
                         {"recipient", who.recipient()},
                         {"role", "editor"},
                         {"hours", 24},
                         {"secretHash", kSecretHash},
                         {"baseRevision", revision(store, token)},
                         {"document", sealed_document(who)}},
                    token);
    }

    std::vector<json> members_with_key(const std::string& store, const std::string& token, const Person& who) {
        std::vector<json> out;
        const json state = store_state(store, token);  // kept: the loop reads inside it
        for (const auto& m : state["members"])
            if (m.value("recipient", "") == who.recipient()) out.push_back(m);
        return out;
    }

    Person admin, bruno;
};

// Finding 1: a chunked body was read whole, however large (2.1 GB resident for 1,200
// chunks of 1 MiB). Here the body passes the bound by one byte and is refused there.
TEST_P(HostilePeerTest, AChunkedBodyPastTheBoundIsRefusedAndTheServiceStaysResponsive) {
    Connection c(port());
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(
        c.send("POST /v1/stores HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk_data(1u << 20, ' ');
    const std::string chunk = "100000\r\n" + chunk_data + "\r\n";
    for (std::size_t sent = 0; sent < kMaxRequestBody; sent += chunk_data.size()) ASSERT_TRUE(c.send(chunk));
    // One byte more, and nothing after it: the service must answer without waiting for
    // the rest of the chunk, the body's end or the connection's end.
    ASSERT_TRUE(c.send("1\r\n{"));
    Reply refused = c.receive();
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body["code"], "too-large");
    EXPECT_EQ(refused.body["error"], "Die Anfrage an den Teamdienst ist zu groß.");

    // A chunked body within the bound is read as before.
    Connection small(port());
    json body{{"bootstrap", kServiceBootstrap},
              {"name", "Betrieb"},
              {"memberName", "Anna"},
              {"recipient", admin.recipient()},
              {"document", sealed_document(admin)}};
    std::string text = body.dump();
    char size[32];
    std::snprintf(size, sizeof size, "%zx", text.size());
    ASSERT_TRUE(
        small.send("POST /v1/stores HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                   "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   std::string(size) + "\r\n" + text + "\r\n0\r\n\r\n"));
    EXPECT_EQ(small.receive().status, 201);

    // A method the service does not serve is refused before its body is read.
    Connection patch(port());
    ASSERT_TRUE(patch.send("PATCH /v1/stores HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
    EXPECT_EQ(patch.receive().status, 405);

    EXPECT_EQ(send("GET", "/v1/stores/0123456789abcdef").status, 404);
}

// Finding 2: twenty joins of one invitation at once gave 6–8 members for one key on
// PostgreSQL, and the key kept its access after one of them was revoked.
TEST_P(HostilePeerTest, ManyJoinsOfOneInvitationAtOnceMakeExactlyOneMember) {
    std::string store = create();
    std::string token = login(store, admin);
    auto invited = invite(store, token, bruno, "Bruno");
    ASSERT_EQ(invited.status, 200) << invited.body.dump();
    const json join{
        {"invitationId", invited.body["invitationId"]}, {"secret", "secret"}, {"recipient", bruno.recipient()}};
    const std::string request = request_text("POST", "/v1/stores/" + store + "/join", &join, {});
    constexpr int kRacers = 24;
    // The service opens database connections as requests need them: first as many at
    // once as will race, so that none of the racers waits for a connection to open.
    {
        const json challenge{{"recipient", admin.recipient()}};
        std::vector<std::thread> warm;
        std::barrier ready(kRacers);
        for (int i = 0; i < kRacers; ++i)
            warm.emplace_back([&] {
                ready.arrive_and_wait();
                send("POST", "/v1/stores/" + store + "/challenge", challenge);
            });
        for (auto& t : warm) t.join();
    }
    // Every racer sends all but the last byte, then all send their last byte at once.
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < kRacers; ++i) {
        connections.push_back(std::make_unique<Connection>(port()));
        ASSERT_TRUE(connections.back()->send(std::string_view(request).substr(0, request.size() - 1)));
    }
    std::barrier start(kRacers);
    std::vector<Reply> replies(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i)
        racers.emplace_back([&, i] {
            start.arrive_and_wait();
            if (connections[i]->send(std::string_view(request).substr(request.size() - 1)))
                replies[i] = connections[i]->receive();
        });
    for (auto& t : racers) t.join();
    int accepted = 0;
    for (const auto& r : replies) {
        if (r.status == 200) ++accepted;
        else {
            EXPECT_EQ(r.status, 403) << r.body.dump();
            EXPECT_EQ(r.body["code"], "invitation") << r.body.dump();
        }
    }
    EXPECT_EQ(accepted, 1);
    auto members = members_with_key(store, token, bruno);
    ASSERT_EQ(members.size(), 1u);

    ASSERT_FALSE(login(store, bruno).empty());
    auto revoked = send("DELETE", "/v1/stores/" + store + "/members/" + members[0]["id"].get<std::string>(),
                        json{{"baseRevision", revision(store, token)}, {"document", sealed_document(admin)}}, token);
    EXPECT_EQ(revoked.status, 200) << revoked.body.dump();
    auto challenge = send("POST", "/v1/stores/" + store + "/challenge", json{{"recipient", bruno.recipient()}});
    EXPECT_EQ(challenge.status, 403);
    EXPECT_EQ(challenge.body["code"], "revoked");
    EXPECT_TRUE(members_with_key(store, token, bruno).empty());
}

// A second invitation for a key that is already a member cannot make it a second one.
TEST_P(HostilePeerTest, AKeyThatIsAMemberCannotJoinAgainThroughAnotherInvitation) {
    std::string store = create();
    std::string token = login(store, admin);
    auto first = invite(store, token, bruno, "Bruno");
    auto second = invite(store, token, bruno, "Bruno 2");
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(join(store, first, bruno).status, 200);
    auto again = join(store, second, bruno);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["code"], "member");
    EXPECT_EQ(members_with_key(store, token, bruno).size(), 1u);
}

// A database from before the one-member-per-key rule, with two rows for one key: the
// service's start keeps one, and revoking it ends the key's access.
TEST_P(HostilePeerTest, AnOlderDatabaseWithTwoRowsForOneKeyIsMendedAtStart) {
    std::string store = create();
    std::string token = login(store, admin);
    auto invited = invite(store, token, bruno, "Bruno");
    ASSERT_EQ(join(store, invited, bruno).status, 200);
    std::string bruno_token = login(store, bruno);
    ASSERT_FALSE(bruno_token.empty());
    service->kill_hard();
    {
        auto db = team::open_db(database);
        db->run("DROP INDEX members_one_per_key");
        db->run("INSERT INTO members (store, id, name, role, recipient) VALUES ($1, $2, 'Bruno', 'editor', $3)",
                {store, std::string("0000000000000000"), bruno.recipient()});
        ASSERT_EQ(db->run("SELECT id FROM members WHERE recipient = $1", {bruno.recipient()}).size(), 2u);
    }
    service->restart();
    ASSERT_TRUE(service->started()) << service->error();
    auto members = members_with_key(store, token, bruno);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]["id"], "0000000000000000");
    // The session of the row that went ends with it.
    EXPECT_EQ(send("GET", "/v1/stores/" + store, nullptr, bruno_token).status, 401);
    ASSERT_EQ(send("DELETE", "/v1/stores/" + store + "/members/0000000000000000",
                   json{{"baseRevision", revision(store, token)}, {"document", sealed_document(admin)}}, token)
                  .status,
              200);
    EXPECT_EQ(send("POST", "/v1/stores/" + store + "/challenge", json{{"recipient", bruno.recipient()}}).status, 403);
}

void expect_invalid(const Reply& r, const std::string& what) {
    EXPECT_EQ(r.status, 400) << what << ": " << r.body.dump();
    EXPECT_EQ(r.body["code"], "invalid") << what;
    EXPECT_NE(r.body.value("error", "").find("Nullzeichen"), std::string::npos) << what;
}

// Finding 3: PostgreSQL cut texts and ids at a NUL byte.
TEST_P(HostilePeerTest, ANulByteInAnIdOrTextIsRefused) {
    std::string store = create();
    std::string token = login(store, admin);
    std::string admin_id = store_state(store, token)["memberId"];
    auto invited = invite(store, token, bruno, "Bruno");
    ASSERT_EQ(join(store, invited, bruno).status, 200);
    std::string bruno_id = members_with_key(store, token, bruno).at(0)["id"];
    std::int64_t base = revision(store, token);

    expect_invalid(send("GET", "/v1/stores/" + store + "%00tail", nullptr, token), "read");
    expect_invalid(send("PUT", "/v1/stores/" + store + "%00x/document",
                        json{{"baseRevision", base}, {"document", sealed_document(admin)}}, token),
                   "write");
    expect_invalid(send("DELETE", "/v1/stores/" + store + "/members/" + bruno_id + "%00x",
                        json{{"baseRevision", base}, {"document", sealed_document(admin)}}, token),
                   "revoke");
    EXPECT_EQ(members_with_key(store, token, bruno).size(), 1u);
    EXPECT_EQ(revision(store, token), base);

    // Two operation ids that differ after a NUL: neither is taken for the other.
    for (const char* operation : {"nul\0a", "nul\0b"})
        expect_invalid(send("PUT", "/v1/stores/" + store + "/document",
                            json{{"baseRevision", base},
                                 {"document", sealed_document(admin)},
                                 {"operation", std::string(operation, 5)}},
                            token),
                       "operation");
    EXPECT_EQ(revision(store, token), base);

    Person clara;
    expect_invalid(send("POST", "/v1/stores/" + store + "/invitations",
                        json{{"name", std::string("Vor\0Nach", 8)},
                             {"recipient", clara.recipient()},
                             {"role", "editor"},
                             {"hours", 24},
                             {"secretHash", kSecretHash},
                             {"baseRevision", base},
                             {"document", sealed_document(clara)}},
                        token),
                   "invitation name");
    // In a name of the body too.
    expect_invalid(
        send("PUT", "/v1/stores/" + store + "/document",
             json{{"baseRevision", base}, {"document", sealed_document(admin)}, {std::string("x\0y", 3), 1}}, token),
        "member name");
    EXPECT_TRUE(store_state(store, token)["invitations"].empty());
    EXPECT_EQ(store_state(store, token)["memberId"], admin_id);
}

// Finding 4: PostgreSQL blamed its database for invalid UTF-8 in a path id.
TEST_P(HostilePeerTest, InvalidUtf8InAPathIsRefusedWithoutBlamingTheDatabase) {
    std::string store = create();
    std::string token = login(store, admin);
    for (const std::string& path : std::vector<std::string>{
             "/v1/stores/%ff%fe", "/v1/stores/%c0%af", "/v1/stores/" + store + "/members/%c0%af",
             "/v1/stores/" + store + "/invitations/%ed%a0%80", "/v1/stores/" + store + "/leases/%f4%90%80%80"}) {
        std::string verb = path == "/v1/stores/%ff%fe" || path == "/v1/stores/%c0%af" ? "GET" : "DELETE";
        auto r = send(verb, path, nullptr, token);
        EXPECT_EQ(r.status, 400) << path << ": " << r.body.dump();
        EXPECT_EQ(r.body["code"], "invalid") << path;
    }
    // Well-formed UTF-8 of any plane is a plain unknown id.
    EXPECT_EQ(send("GET", "/v1/stores/%c3%a4%f0%9f%99%82").status, 404);
    EXPECT_EQ(send("GET", "/v1/stores/" + store, nullptr, token).status, 200);
}

// The service's peak resident size so far.
std::size_t peak_resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// Loopback addresses other than the member's own, for clients past the bound of one address.
constexpr const char* kOtherAddresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                           "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};

// 32 connections that sent nothing, or a header byte now and then, or a request every
// few seconds on a kept-open connection, held every worker: no member was answered.
TEST_P(HostilePeerTest, AMemberIsServedWhileManyClientsSendSlowlyOrNothing) {
    std::string store = create();
    std::string token = login(store, admin);
    std::vector<std::unique_ptr<Connection>> hostile;
    auto open = [&](const char* from) -> Connection& {
        hostile.push_back(std::make_unique<Connection>(port(), from));
        return *hostile.back();
    };
    // Silent, from the member's own address (past its bound) and from others.
    for (int i = 0; i < 400; ++i) EXPECT_TRUE(open(i % 2 ? "127.0.0.1" : kOtherAddresses[i % 8]).ok());
    // Half a head each.
    for (int i = 0; i < 100; ++i) {
        Connection& c = open(i % 2 ? "127.0.0.1" : kOtherAddresses[i % 8]);
        c.send("GET /v1/stores/" + store + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a");
    }
    // Kept open after a request, then idle.
    for (int i = 0; i < 40; ++i) {
        Connection& c = open(kOtherAddresses[i % 8]);
        ASSERT_TRUE(c.send(request_text("GET", "/v1/stores/" + store, nullptr, token, /*keep_alive=*/true)));
        EXPECT_EQ(c.receive().status, 200);
    }
    for (int i = 0; i < 3; ++i) {
        Connection member(port());
        ASSERT_TRUE(member.send(request_text("GET", "/v1/stores/" + store, nullptr, token)));
        EXPECT_EQ(member.receive(std::chrono::seconds(30)).status, 200);
    }
}

// Requests run their database work on the threads that read them. More writes than may be
// in the database at once wait there for a lock the test holds: the service still keeps a
// head's deadline and answers what needs no database, and once the lock goes every write
// is answered (one written, the others in conflict).
TEST_P(HostilePeerTest, WhileTheDatabaseHoldsEveryRequestInItTheServiceStillReadsAndAnswers) {
    std::string store = create();
    std::string token = login(store, admin);
    auto holder = team::open_db(database);
    holder->begin_write();
    holder->run("UPDATE stores SET name = name WHERE id = $1", {store});

    constexpr int kWaiting = team::http_limits::kWorkers + 8;
    std::vector<std::unique_ptr<Connection>> writers;
    json write{{"baseRevision", 1}, {"document", sealed_document(admin)}};
    for (int i = 0; i < kWaiting; ++i) {
        writers.push_back(std::make_unique<Connection>(port(), kOtherAddresses[i % 8]));
        ASSERT_TRUE(writers.back()->send(request_text("PUT", "/v1/stores/" + store + "/document", &write, token)));
    }
    Connection slow(port());
    ASSERT_TRUE(slow.send("GET /v1/stores/" + store + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    bool closed = false;
    for (int i = 0; i < 150 && !closed; ++i)
        closed = slow.closed_within(std::chrono::milliseconds(200)) || !slow.send("a");
    EXPECT_TRUE(closed);
    Connection odd(port());
    ASSERT_TRUE(odd.send("BREW /v1/stores HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(odd.receive(std::chrono::seconds(10)).status, 405);

    holder->rollback();
    std::map<int, int> statuses;
    for (auto& w : writers) ++statuses[w->receive().status];
    EXPECT_EQ(statuses[200], 1);
    EXPECT_EQ(statuses[409], kWaiting - 1);
}

// Connections share the threads that serve them. While requests wait in the database for a
// lock the test holds, every other connection is still answered, also those that share a
// thread with a waiting one.
TEST_P(HostilePeerTest, ConnectionsBesideRequestsWaitingInTheDatabaseAreServed) {
    std::string store = create();
    std::string token = login(store, admin);
    constexpr int kWriters = team::http_limits::kWorkers;
    constexpr int kOthers = 3 * team::http_limits::kWorkers;
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < kWriters + kOthers; ++i) {
        connections.push_back(std::make_unique<Connection>(port(), kOtherAddresses[i % 8]));
        Connection& c = *connections.back();
        ASSERT_TRUE(c.send(request_text("GET", "/v1/stores/" + store, nullptr, token, /*keep_alive=*/true)));
        ASSERT_EQ(c.receive().status, 200);  // taken by the service before any waits
    }
    auto holder = team::open_db(database);
    holder->begin_write();
    holder->run("UPDATE stores SET name = name WHERE id = $1", {store});
    json write{{"baseRevision", 1}, {"document", sealed_document(admin)}};
    for (int i = 0; i < kWriters; ++i)
        ASSERT_TRUE(connections[i]->send(request_text("PUT", "/v1/stores/" + store + "/document", &write, token)));
    // PostgreSQL shows the writers waiting for the lock; SQLite's writers wait inside the
    // engine, unseen, from the moment their request is read.
    if (GetParam() == std::string("postgresql")) {
        auto watcher = team::open_db(database);
        test::wait_until(test::deadline_in(std::chrono::seconds(60)), [&] {
            return watcher->run("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'")[0].integer(0) >=
                   kWriters;
        });
    }
    for (int i = kWriters; i < kWriters + kOthers; ++i)
        ASSERT_TRUE(connections[i]->send("BREW /v1/stores HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    int answered = 0;
    for (int i = kWriters; i < kWriters + kOthers; ++i)
        answered += connections[i]->receive(std::chrono::seconds(10)).status == 405;
    EXPECT_EQ(answered, kOthers);

    holder->rollback();
    std::map<int, int> statuses;
    for (int i = 0; i < kWriters; ++i) ++statuses[connections[i]->receive().status];
    EXPECT_EQ(statuses[200], 1);
    EXPECT_EQ(statuses[409], kWriters - 1);
}

// Each byte restarted the read time-out: a head that trickled in held its worker forever.
TEST_P(HostilePeerTest, AHeadThatTricklesInEndsAtItsDeadline) {
    Connection slow(port());
    ASSERT_TRUE(slow.send("GET /v1/stores/0123 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    // A byte whenever the service has not closed within 200 ms: never a whole head.
    bool closed = false;
    for (int i = 0; i < 600 && !closed; ++i)
        closed = slow.closed_within(std::chrono::milliseconds(200)) || !slow.send("a");
    EXPECT_TRUE(closed);
}

// A 1 GiB request line cost 2.2 GB before its refusal; bodies of any sender were read
// whole before the service looked at who sent them.
TEST_P(HostilePeerTest, ALongRequestLineOrLargeBodiesOfUnknownSendersCostLittleMemory) {
    std::string store = create();
    const std::string block(1u << 20, 'a');
    {
        Connection line(port());
        ASSERT_TRUE(line.send("GET /"));
        std::size_t sent = 0;
        while (sent < (256u << 20) && line.send(block)) sent += block.size();
        EXPECT_LT(sent, 64u << 20);  // the service stopped reading long before
        Reply refused = line.receive();
        EXPECT_EQ(refused.status, 414);
        EXPECT_EQ(refused.body["code"], "too-large");
    }
    const std::string stores = "/v1/stores/" + store;
    struct Case {
        std::string head;
        int status;
    };
    const std::string length = "Content-Length: " + std::to_string(64u << 20) + "\r\n\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
    const std::vector<Case> cases{
        {"POST " + stores + "/challenge HTTP/1.1\r\n" + length, 413},
        {"POST " + stores + "/challenge HTTP/1.1\r\n" + chunked, 413},
        {"POST " + stores + "/join HTTP/1.1\r\n" + length, 413},
        {"POST " + stores + "/join HTTP/1.1\r\n" + chunked, 413},
        {"PUT " + stores + "/document HTTP/1.1\r\n" + length, 401},
        {"PUT " + stores + "/document HTTP/1.1\r\nAuthorization: Bearer 00ff\r\n" + chunked, 401},
        {"POST " + stores + "/invitations HTTP/1.1\r\nAuthorization: Bearer 00ff\r\n" + length, 401},
        {"DELETE " + stores + "/members/x HTTP/1.1\r\n" + chunked, 401},
    };
    std::vector<Reply> replies(cases.size());
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < cases.size(); ++i)
        senders.emplace_back([&, i] {
            Connection c(port());
            bool is_chunked = cases[i].head.find("chunked") != std::string::npos;
            const std::string chunk = "100000\r\n" + block + "\r\n";
            if (!c.send(cases[i].head)) return;
            for (int n = 0; n < 64 && c.send(is_chunked ? chunk : block); ++n) {
            }
            replies[i] = c.receive();
        });
    for (auto& t : senders) t.join();
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i].status, cases[i].status) << cases[i].head;
    EXPECT_LT(peak_resident_bytes(service->pid()), 64u << 20);
    EXPECT_EQ(send("GET", stores, nullptr, login(store, admin)).status, 200);
}

// Every challenge added a session row, kept for its hour, for anyone who knew a key.
TEST_P(HostilePeerTest, ChallengesNoOneAnswersAreBoundedPerKeyAndSessionsInUseStay) {
    std::string store = create();
    std::string in_use = login(store, admin);
    ASSERT_EQ(send("GET", "/v1/stores/" + store, nullptr, in_use).status, 200);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(send("POST", "/v1/stores/" + store + "/challenge", json{{"recipient", admin.recipient()}}).status,
                  200);
    std::string newest = login(store, admin);
    auto db = team::open_db(database);
    EXPECT_EQ(db->run("SELECT COUNT(*) FROM sessions")[0].integer(0), 6);  // the one in use and five unanswered
    EXPECT_EQ(send("GET", "/v1/stores/" + store, nullptr, in_use).status, 200);
    EXPECT_EQ(send("GET", "/v1/stores/" + store, nullptr, newest).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Engines, HostilePeerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace trelvik::testing
