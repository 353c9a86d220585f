// Figures for shared stores; see CMakeLists.txt.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "backend/store/document.hpp"
#include "backend/team/comparison.hpp"
#include "backend/team/team_client.hpp"
#include "backend/team/team_session.hpp"
#include "lib/age/age.hpp"
#include "lib/base64/base64.hpp"
#include "tests/team-service/support/service_process.hpp"
#include "tests/support/temp_dir.hpp"

using namespace trelvik;
using backend::Json;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps fractions of a millisecond and uses the steady clock, so a change of the system time
// cannot distort a figure.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

Json big_document() {
    Json doc = backend::new_document();
    for (int i = 0; i < 10'000; ++i)
        doc["servers"].push_back(Json{{"id", "srv-" + std::to_string(i)},
                                      {"name", "server-" + std::to_string(i)},
                                      {"host", "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)},
                                      {"port", 22},
                                      {"protocol", "SSH"},
                                      {"user", "admin"},
                                      {"project", "Betrieb"},
                                      {"environment", "prod"},
                                      {"notes", Json::array()},
                                      {"services", {"ssh", "http"}}});
    doc["revision"] = 1;
    return doc;
}

// Each default-constructed Member generates its own key pair. The token stays empty until login()
// has supplied one.
struct Member {
    age::X25519Identity identity = age::X25519Identity::generate();
    std::string token;
};

// Proves possession of the private key instead of sending a password: the service answers the
// public recipient with a sealed challenge, and what decrypts from it is the session token. The
// challenge belongs to one store, so a member who writes two stores logs in once for each.
std::string login(const backend::team::TeamClient& client, const std::string& store, Member& m) {
    Json body{{"recipient", m.identity.recipient().text()}};
    auto r = client.call("POST", "/v1/stores/" + store + "/challenge", &body);
    auto sealed = base64::decode(r.body.value("challenge", ""));
    secure::SecureBytes token;
    age::decrypt(m.identity, *sealed, token);
    return std::string(token.begin(), token.end());
}

// The floor: the same small document committed in a loop to a bare SQLite file with the
// service's settings (WAL, synchronous=FULL), one UPDATE per transaction, no service.
class SqliteFloor {
public:
    explicit SqliteFloor(const std::filesystem::path& file) {
        sqlite3_open(file.c_str(), &db_);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        // The table and its single row must exist before the UPDATE below is prepared, because
        // SQLite resolves table names when it prepares a statement.
        sqlite3_exec(db_,
                     "CREATE TABLE stores (id TEXT PRIMARY KEY, name TEXT NOT NULL, revision BIGINT NOT NULL, "
                     "document TEXT NOT NULL); INSERT INTO stores VALUES ('s', 'Bench', 1, '')",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "UPDATE stores SET revision = revision + 1, document = ?1 WHERE id = 's'", -1, &update_,
                           nullptr);
    }
    ~SqliteFloor() {
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // unfinalized statements.
        sqlite3_finalize(update_);
        sqlite3_close(db_);
    }
    // Seconds for `count` commits.
    double run(const std::string& document, int count) {
        auto t = Clock::now();
        for (int i = 0; i < count; ++i) {
            // IMMEDIATE takes the write lock at the start of the transaction instead of at the
            // UPDATE.
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            // SQLITE_STATIC makes SQLite read the caller's bytes without copying them, so the
            // document must stay unchanged until the step is done. The reference held by run()
            // covers that.
            sqlite3_bind_text(update_, 1, document.data(), static_cast<int>(document.size()), SQLITE_STATIC);
            sqlite3_step(update_);
            // Without the reset, the bind of the next pass would be refused, as a statement that
            // has been stepped cannot take new parameters.
            sqlite3_reset(update_);
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        }
        return ms_since(t) / 1000;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
};

// The floor on PostgreSQL: the same UPDATE committed in a loop over one kept-open
// connection per client (BEGIN, UPDATE, COMMIT: three round trips, as a write needs at
// least), each client on a row of its own, or all on one row as members of one store: there
// as a compare-and-swap of the revision the client holds, read again after a miss.
class PostgresFloor {
public:
    // Creates the table and rows over a short-lived connection, then opens one lasting connection
    // per client. With one_row every client gets the id "one"; otherwise they get "s0", "s1" and
    // so on.
    PostgresFloor(const std::string& uri, int clients, bool one_row) : one_row_(one_row) {
        PGconn* setup = PQconnectdb(uri.c_str());
        // Keeps the notice about an existing table off the output when a second floor is built on
        // the same server.
        PQclear(PQexec(setup, "SET client_min_messages TO WARNING"));
        PQclear(PQexec(setup,
                       "CREATE TABLE IF NOT EXISTS floor (id TEXT PRIMARY KEY, revision BIGINT NOT NULL, "
                       "document TEXT)"));
        for (int c = 0; c < clients; ++c) {
            std::string id = one_row ? "one" : "s";
            if (!one_row) id += std::to_string(c);  // appended: GCC 12 warns on "s" + text
            ids_.push_back(id);
            const char* values[] = {ids_.back().c_str()};
            // Rows may exist already: several floors share the table, and with one_row every
            // client inserts the same id. An existing row keeps its revision, which is why run()
            // reads it first instead of assuming 1.
            PQclear(PQexecParams(setup, "INSERT INTO floor VALUES ($1, 1, '') ON CONFLICT DO NOTHING", 1, nullptr,
                                 values, nullptr, nullptr, 0));
        }
        PQfinish(setup);
        for (int c = 0; c < clients; ++c) {
            // Prepared statements belong to the connection that made them, so every client
            // prepares its own set, whichever of them run() will use.
            conns_.push_back(PQconnectdb(uri.c_str()));
            PQclear(PQprepare(conns_.back(), "u",
                              "UPDATE floor SET revision = revision + 1, document = $2 WHERE id = $1", 2, nullptr));
            PQclear(PQprepare(conns_.back(), "cas",
                              "UPDATE floor SET revision = revision + 1, document = $2 WHERE id = $1 AND "
                              "revision = $3",
                              3, nullptr));
            PQclear(PQprepare(conns_.back(), "read", "SELECT revision FROM floor WHERE id = $1", 1, nullptr));
        }
    }
    ~PostgresFloor() {
        for (auto* c : conns_) PQfinish(c);
    }
    // Seconds for `each` commits of every client.
    double run(const std::string& document, int each) {
        auto begin = Clock::now();
        std::vector<std::thread> threads;
        // One thread per connection, since a PGconn must not be used by two threads at once. The
        // clock also covers starting the threads and, on one row, the first read of the revision.
        for (std::size_t c = 0; c < conns_.size(); ++c)
            threads.emplace_back([&, c] {
                PGconn* db = conns_[c];
                const char* id[] = {ids_[c].c_str()};
                std::string base = one_row_ ? revision(db, id) : std::string();
                // The loop header does not advance i: only a commit that changed the row counts,
                // so a client on a contended row keeps going until it has made its full number.
                for (int i = 0; i < each;) {
                    PQclear(PQexec(db, "BEGIN"));
                    // Built anew in each pass because assigning to base can move its characters
                    // and leave an older pointer dangling. The third value is passed on only for
                    // "cas".
                    const char* values[] = {ids_[c].c_str(), document.c_str(), base.c_str()};
                    PGresult* r =
                        PQexecPrepared(db, one_row_ ? "cas" : "u", one_row_ ? 3 : 2, values, nullptr, nullptr, 0);
                    // The count of changed rows comes back as text inside the result, so it has to
                    // be compared before PQclear. Say two clients hold revision 7: the first
                    // commits 8, the second then matches no row, gets "0", reads 8 and tries
                    // again.
                    bool changed = std::string_view(PQcmdTuples(r)) == "1";
                    PQclear(r);
                    PQclear(PQexec(db, "COMMIT"));
                    if (!one_row_) {
                        ++i;
                    } else if (changed) {
                        // A successful swap proves the row stood at base, so the new revision is
                        // known without another read.
                        base = std::to_string(std::stoll(base) + 1);
                        ++i;
                    } else {
                        base = revision(db, id);
                    }
                }
            });
        for (auto& t : threads) t.join();
        return ms_since(begin) / 1000;
    }

private:
    // Copies the value into a string before the result that owns it is cleared. A missing row
    // gives "0".
    static std::string revision(PGconn* db, const char* const* id) {
        PGresult* r = PQexecPrepared(db, "read", 1, id, nullptr, nullptr, 0);
        std::string out = PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "0";
        PQclear(r);
        return out;
    }
    bool one_row_;
    std::vector<std::string> ids_;
    std::vector<PGconn*> conns_;
};

// The floor of a small request: a prepared SELECT of one row on a kept-open connection.
class PostgresSelect {
public:
    // Needs the floor table at prepare time and the row "s0" for its reads, so a PostgresFloor
    // with separate rows must have been built on this server before.
    explicit PostgresSelect(const std::string& uri) : db_(PQconnectdb(uri.c_str())) {
        PQclear(PQprepare(db_, "q", "SELECT revision FROM floor WHERE id = $1", 1, nullptr));
    }
    ~PostgresSelect() { PQfinish(db_); }
    double once_ms() {
        const char* values[] = {"s0"};
        auto t = Clock::now();
        PQclear(PQexecPrepared(db_, "q", 1, values, nullptr, nullptr, 0));
        return ms_since(t);
    }

private:
    PGconn* db_;
};

// Connections that hold the service without a credential, kept at a number: a third send
// nothing, a third a header byte a second, a third one request and then stay idle. They
// come from loopback addresses other than the member's, 16 to an address; whichever the
// service closes is opened again.
class HostileClients {
public:
    // All connections are opened before the thread starts. From then on only that thread touches
    // fds_, until the destructor has joined it, so the vector needs no lock.
    HostileClients(int port, int count) : port_(port), fds_(static_cast<std::size_t>(count), -1) {
        for (std::size_t i = 0; i < fds_.size(); ++i) open(i);
        thread_ = std::thread([this] { keep(); });
    }
    ~HostileClients() {
        // The flag comes first, then the join, then the closing, so no descriptor is closed while
        // the thread may still use it. The thread sees the flag after at most one poll timeout of
        // 100 ms, plus the work of its current pass.
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    // Atomic, as it is read while the thread is still counting. Only connections found closed are
    // counted, not further tries after a failed connect.
    int reopened() const { return reopened_; }

private:
    // Serves both the first opening and a replacement: an old descriptor in the slot is closed
    // before the new one is stored.
    void open(std::size_t i) {
        if (fds_[i] >= 0) ::close(fds_[i]);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000002u + static_cast<std::uint32_t>(i / 16));
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            // The slot is left empty, and keep() tries it again in its next pass.
            fds_[i] = -1;
            return;
        }
        fds_[i] = fd;
        // This request lacks the blank line that ends the headers, so the service keeps waiting
        // while keep() lengthens the X-Slow value. The request below is complete, and its
        // connection then idles. Connections with remainder 0 send nothing.
        if (i % 3 == 1) send_all(fd, "GET /v1/stores/0123 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        if (i % 3 == 2) send_all(fd, "GET /v1/stores/0123 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // MSG_NOSIGNAL turns a write to a connection the service has closed into an error; without it,
    // SIGPIPE would end the whole benchmark.
    static void send_all(int fd, std::string_view bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void keep() {
        auto next_byte = Clock::now();
        std::vector<pollfd> polls(fds_.size());
        while (!stop_) {
            // The list is rebuilt in each pass because open() changes descriptors. poll ignores
            // entries with a negative descriptor, so empty slots do no harm.
            for (std::size_t i = 0; i < fds_.size(); ++i) polls[i] = pollfd{fds_[i], POLLIN, 0};
            ::poll(polls.data(), polls.size(), 100);
            char sink[4096];
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0) {
                    open(i);
                    continue;
                }
                if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                // Answers are read only to be thrown away. The read is needed to tell data from a
                // closed connection, as both wake the poll.
                ssize_t n = ::recv(fds_[i], sink, sizeof sink, MSG_DONTWAIT);
                if (n <= 0) {  // closed by the service
                    open(i);
                    ++reopened_;
                }
            }
            if (Clock::now() >= next_byte) {
                // Starts at 1 in steps of 3, which picks exactly the connections whose headers
                // open() left unfinished.
                for (std::size_t i = 1; i < fds_.size(); i += 3)
                    if (fds_[i] >= 0) send_all(fds_[i], "a");
                // Advances from the planned time, not from now, so a pass that comes late does not
                // slow the average of one byte a second.
                next_byte += std::chrono::seconds(1);
            }
        }
    }
    int port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reopened_{0};
    std::thread thread_;
};

}  // namespace

// Every figure on one database; `floor_uri` is the PostgreSQL server for its floors, empty
// on SQLite.
int bench_engine(const std::string& database, const std::filesystem::path& dir, const std::string& floor_uri) {
    testing::ServiceProcess service({database});
    if (!service.started()) {
        std::fprintf(stderr, "service: %s\n", service.error().c_str());
        return 1;
    }
    backend::team::TeamClient client(service.address());
    std::vector<Member> members(10);
    std::vector<std::string> recipients;
    for (auto& m : members) recipients.push_back(m.identity.recipient().text());

    Json doc = big_document();
    auto t = Clock::now();
    // Sealed to all ten keys from the start, although only the first member exists yet. The
    // invitations below can then send this same text, and each member can decrypt it after
    // joining.
    std::string sealed = backend::team::TeamSession::seal(doc, recipients);
    double seal_ms = ms_since(t);
    Json create{{"bootstrap", "team-bootstrap-0123456789"},
                {"name", "Bench"},
                {"memberName", "m0"},
                {"recipient", recipients[0]},
                {"document", sealed}};
    auto created = client.call("POST", "/v1/stores", &create);
    std::string store = created.body.value("storeId", "");
    // The other nine join through invitations.
    members[0].token = login(client, store, members[0]);
    std::int64_t revision = 1;
    for (int i = 1; i < 10; ++i) {
        // The invitation carries only the hash of the secret; the member who joins presents the
        // secret itself.
        std::string secret = backend::team::random_hex(32);
        Json inv{{"name", "m" + std::to_string(i)},
                 {"recipient", recipients[i]},
                 {"role", "editor"},
                 {"hours", 1},
                 {"secretHash", backend::team::sha256_hex(secret)},
                 {"baseRevision", revision},
                 {"document", sealed}};
        auto r = client.call("POST", "/v1/stores/" + store + "/invitations", &inv, members[0].token);
        // An invitation also writes the document, so it may move the revision. The next one must
        // name the new value as its base; if the reply has none, the old value is kept.
        revision = r.body.value("revision", revision);
        Json join{{"invitationId", r.body.value("invitationId", "")}, {"secret", secret}, {"recipient", recipients[i]}};
        client.call("POST", "/v1/stores/" + store + "/join", &join);
        members[i].token = login(client, store, members[i]);
    }

    // Open: read and decrypt the whole store.
    t = Clock::now();
    // Read as an invited member, not the creator, so the figure also depends on the sealing to a
    // joined member's key having worked.
    auto read = client.call("GET", "/v1/stores/" + store, nullptr, members[3].token);
    auto file = base64::decode(read.body.value("document", ""));
    secure::SecureBytes plain;
    age::decrypt(members[3].identity, *file, plain);
    Json opened = Json::parse(plain.begin(), plain.end());
    double open_ms = ms_since(t);

    // One write round trip: change a server, seal to 10 keys, compare-and-swap.
    t = Clock::now();
    // The clock includes the edit and the sealing, not only the request. The base is the revision
    // that came with the document just read, so the change is applied to the state it was made
    // from.
    opened["servers"][42]["host"] = "10.9.9.9";
    Json write{{"baseRevision", read.body.value("revision", revision)},
               {"document", backend::team::TeamSession::seal(opened, recipients)}};
    auto written = client.call("PUT", "/v1/stores/" + store + "/document", &write, members[3].token);
    double write_ms = ms_since(t);

    // Comparison of 1,000 changed fields (500 mine, 500 theirs, 100 of them on both sides).
    Json mine = doc, theirs = doc;
    // Mine changes the host of the even servers 0 to 998. Theirs changes the user of the even
    // servers 0 to 198 and of the odd ones 201 to 999, then the host of the even ones up to 198.
    // That makes 500 hosts and 500 users, with 100 of the hosts changed differently on both sides.
    for (int i = 0; i < 500; ++i) mine["servers"][i * 2]["host"] = "mine-" + std::to_string(i);
    for (int i = 0; i < 500; ++i) theirs["servers"][i * 2 + (i < 100 ? 0 : 1)]["user"] = "theirs-" + std::to_string(i);
    for (int i = 0; i < 100; ++i) theirs["servers"][i * 2]["host"] = "theirs-" + std::to_string(i);
    t = Clock::now();
    auto changes = backend::team::compare_documents(doc, mine, theirs);
    double compare_ms = ms_since(t);

    std::printf("\n== database: %s\n", floor_uri.empty() ? "SQLite" : "PostgreSQL");
    std::printf("document: %zu bytes sealed to 10 keys (seal %.1f ms)\n", sealed.size(), seal_ms);
    std::printf("open (read + decrypt + parse, 10,000 servers): %.1f ms\n", open_ms);
    std::printf("write round trip (seal to 10 keys + compare-and-swap): %.1f ms (status %d)\n", write_ms,
                written.status);
    std::printf("comparison of %zu changed fields: %.1f ms\n", changes.size(), compare_ms);

    // 20 concurrent writers with small documents, each retrying on conflict.
    std::atomic<int> confirmed{0}, conflicts{0};
    auto start = Clock::now();
    std::string small = backend::team::TeamSession::seal(Json{{"servers", Json::array()}}, recipients);
    std::vector<std::thread> writers;
    for (int w = 0; w < 20; ++w)
        writers.emplace_back([&, w] {
            // Twenty writers share ten members, so writers 3 and 13 use the same token at the same
            // time.
            Member& m = members[w % 10];
            // n moves only on a confirmed write, so the round ends with 20 * 25 = 500 of them,
            // however many conflicts occur.
            for (int n = 0; n < 25;) {
                auto cur = client.call("GET", "/v1/stores/" + store + "?known=-1", nullptr, m.token);
                Json body{{"baseRevision", cur.body.value("revision", std::int64_t{0})}, {"document", small}};
                auto r = client.call("PUT", "/v1/stores/" + store + "/document", &body, m.token);
                if (r.ok()) {
                    ++confirmed;
                    ++n;
                } else {
                    ++conflicts;
                }
            }
        });
    for (auto& th : writers) th.join();
    double seconds = ms_since(start) / 1000;
    auto final_state = client.call("GET", "/v1/stores/" + store + "?known=-1", nullptr, members[0].token);
    // Each confirmed write must raise the revision by exactly one. If the single write above gave
    // revision 11, 500 confirmed writes have to end at 511; a lower number means that one write
    // replaced another unnoticed.
    std::int64_t expected = written.body.value("revision", std::int64_t{0}) + confirmed;
    std::printf(
        "20 writers: %d confirmed writes in %.2f s = %.0f writes/s (%d conflicts retried); final revision %lld, "
        "expected %lld: %s\n",
        confirmed.load(), seconds, confirmed / seconds, conflicts.load(),
        static_cast<long long>(final_state.body.value("revision", std::int64_t{0})), static_cast<long long>(expected),
        final_state.body.value("revision", std::int64_t{0}) == expected ? "no lost update" : "LOST UPDATE");
    // Writes per second. A writer is a member with the store it writes and its session
    // there; it writes the small document back to back over its kept-open connection and
    // answers a conflict by reading the current revision. The service's rounds alternate
    // with the floor's, so that both meet the same load of the machine.
    struct Writer {
        // Points into the members vector, which therefore must not grow or shrink while writers
        // exist.
        Member* member;
        std::string store, token;
        std::int64_t base = 0;
    };
    // Adds up over all rounds of one report. The threads count in atomics local to the round, and
    // the sums are added here after the join, so plain numbers are enough.
    struct Tally {
        int done = 0, retried = 0;
        double seconds = 0;
    };
    auto write_round = [&](std::vector<Writer>& writers, int each, Tally& tally) {
        // Starting revisions are read before the clock starts. Reading them in every round also
        // matters because other writers may have moved a store since this list of writers last
        // ran.
        for (auto& w : writers)
            w.base = client.call("GET", "/v1/stores/" + w.store + "?known=-1", nullptr, w.token)
                         .body.value("revision", std::int64_t{0});
        std::atomic<int> done{0}, retried{0};
        auto begin = Clock::now();
        std::vector<std::thread> team;
        for (auto& writer : writers)
            team.emplace_back([&, w = &writer] {
                for (int n = 0; n < each;) {
                    Json body{{"baseRevision", w->base}, {"document", small}};
                    auto r = client.call("PUT", "/v1/stores/" + w->store + "/document", &body, w->token);
                    if (r.ok()) {
                        // The reply to a confirmed write already names the next base, so a writer
                        // without rivals needs one request per write. Only a conflict costs the
                        // extra read below, and that time stays in the measurement.
                        w->base = r.body.value("revision", w->base);
                        ++done;
                        ++n;
                    } else {
                        ++retried;
                        w->base = client
                                      .call("GET", "/v1/stores/" + w->store + "?known=" + std::to_string(w->base),
                                            nullptr, w->token)
                                      .body.value("revision", w->base);
                    }
                }
            });
        for (auto& th : team) th.join();
        tally.seconds += ms_since(begin) / 1000;
        tally.done += done;
        tally.retried += retried;
    };
    // Eight members, each writing a store of its own (where nothing but the database is shared).
    std::vector<Writer> alone, one_store;
    for (int w = 0; w < 8; ++w) {
        Member& m = members[w];
        // The token from joining the shared store serves here, while each member's own store,
        // created below, needs a fresh login.
        one_store.push_back(Writer{&m, store, m.token});
        Json own{{"bootstrap", "team-bootstrap-0123456789"},
                 {"name", "Bench " + std::to_string(w)},
                 {"memberName", "m" + std::to_string(w)},
                 {"recipient", recipients[w]},
                 {"document", small}};
        std::string id = client.call("POST", "/v1/stores", &own).body.value("storeId", "");
        alone.push_back(Writer{&m, id, login(client, id, m)});
    }
    // A copy of the first writer, with a base of its own. It cannot go stale, since write_round
    // reads the base again before each round.
    std::vector<Writer> single{one_store[0]};
    constexpr int kRounds = 4, kWritesEach = 50;
    std::optional<SqliteFloor> sqlite_floor;
    // Exactly one kind of floor is built: this one when floor_uri is empty, the three PostgreSQL
    // ones otherwise. report() relies on that when it takes a null pg_floor to mean SQLite.
    if (floor_uri.empty()) sqlite_floor.emplace(dir / "floor.db");
    std::unique_ptr<PostgresFloor> pg_one, pg_eight, pg_eight_one_row;
    if (!floor_uri.empty()) {
        pg_one = std::make_unique<PostgresFloor>(floor_uri, 1, false);
        pg_eight = std::make_unique<PostgresFloor>(floor_uri, 8, false);
        pg_eight_one_row = std::make_unique<PostgresFloor>(floor_uri, 8, true);
    }
    auto report = [&](const char* what, std::vector<Writer>& writers, PostgresFloor* pg_floor, const char* floor_what) {
        Tally service_tally;
        double floor_seconds = 0;
        int floor_commits = 0;
        for (int round = 0; round < kRounds; ++round) {
            write_round(writers, kWritesEach, service_tally);
            // As many commits as the service's round made, from as many clients as it had writers.
            int commits = kWritesEach * static_cast<int>(writers.size());
            floor_seconds +=
                pg_floor != nullptr ? pg_floor->run(small, kWritesEach) : sqlite_floor->run(small, commits);
            floor_commits += commits;
        }
        // Rates come from the totals of the four rounds, not from an average of four rates, so a
        // slow round weighs as much as the time it took. Eight writers make 4 * 8 * 50 = 1,600
        // writes.
        double rate = service_tally.done / service_tally.seconds, floor_rate = floor_commits / floor_seconds;
        std::printf("%s: %.0f writes/s (%d conflicts retried); floor (%s): %.0f commits/s; %.2fx the floor\n", what,
                    rate, service_tally.retried, floor_what, floor_rate, rate / floor_rate);
    };
    const char* sqlite_what = "bare SQLite commit loop, WAL, synchronous=FULL, one writer";
    report("1 member writing", single, pg_one.get(), pg_one ? "BEGIN, prepared UPDATE, COMMIT; 1 client" : sqlite_what);
    report("8 members writing, each a store of its own", alone, pg_eight.get(),
           pg_eight ? "8 clients, each on a row of its own" : sqlite_what);
    report("8 members writing one store", one_store, pg_eight_one_row.get(),
           pg_eight_one_row ? "8 clients on one row, compare-and-swap" : sqlite_what);
    {
        // Small requests back to back over one kept-open connection, in turn with a bare
        // HTTP round trip of the same service (an unknown address: answered before any
        // statement) and the floor: the latency a member sees per call (42 ms each while
        // answers waited for a delayed ACK).
        std::vector<double> reads, bare, selects;
        std::optional<PostgresSelect> select;
        // Possible only after the floors above have run on this server, since they created the
        // table and the row it reads.
        if (!floor_uri.empty()) select.emplace(floor_uri);
        std::int64_t known = client.call("GET", "/v1/stores/" + store + "?known=-1", nullptr, members[0].token)
                                 .body.value("revision", std::int64_t{0});
        // No writer is running any more, so this revision stays current and each read asks about a
        // store the member already holds.
        std::string path = "/v1/stores/" + store + "?known=" + std::to_string(known);
        // In blocks of 200, so that each is measured back to back as it runs when busy.
        for (int block = 0; block < 10; ++block) {
            for (int i = 0; i < 200; ++i) {
                auto begin = Clock::now();
                client.call("GET", path, nullptr, members[0].token);
                reads.push_back(ms_since(begin));
            }
            for (int i = 0; i < 200; ++i) {
                auto begin = Clock::now();
                client.call("GET", "/v1/bench-nothing");
                bare.push_back(ms_since(begin));
            }
            // Without a PostgreSQL floor the condition is false at once, and selects stays empty.
            for (int i = 0; select && i < 200; ++i) selects.push_back(select->once_ms());
        }
        // Sorts the caller's vector in place. The 95th percentile printed below depends on it: of
        // 2,000 sorted reads it takes the one at index 1,900.
        auto median = [](std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        double read_ms = median(reads), bare_ms = median(bare);
        std::printf(
            "small request (a member's read of the store it holds) on a kept-open connection: median %.3f ms, 95th "
            "percentile %.3f ms\n",
            read_ms, reads[reads.size() * 95 / 100]);
        std::printf("bare HTTP round trip of the same service (unknown address, no statement): median %.3f ms\n",
                    bare_ms);
        if (select) {
            double select_ms = median(selects);
            // The second ratio leaves out what any HTTP call costs. With a read of 0.30 ms, a bare
            // round trip of 0.10 ms and a SELECT of 0.05 ms, it prints 6.0x and 4.0x.
            std::printf(
                "floor: prepared SELECT of one row on a kept-open PostgreSQL connection: median %.3f ms; the small "
                "request is %.1fx the SELECT, %.1fx beyond the bare round trip\n",
                select_ms, read_ms / select_ms, (read_ms - bare_ms) / select_ms);
        }
    }
    {
        // A member's small read, back to back on its kept-open connection, while hostile
        // connections hold the service.
        std::int64_t known = client.call("GET", "/v1/stores/" + store + "?known=-1", nullptr, members[0].token)
                                 .body.value("revision", std::int64_t{0});
        // Zero comes first as the baseline. The connections belong to one pass of the loop, so
        // they are closed before the next count is opened.
        for (int hostile_count : {0, 100, 1000}) {
            std::unique_ptr<HostileClients> hostile;
            if (hostile_count > 0) hostile = std::make_unique<HostileClients>(service.port(), hostile_count);
            std::vector<double> each;
            int failed = 0;
            auto begin = Clock::now();
            // Runs for a fixed time, not a fixed number of calls, so a slower service yields fewer
            // samples instead of a longer run.
            while (ms_since(begin) < 8000) {
                auto one = Clock::now();
                auto r = client.call("GET", "/v1/stores/" + store + "?known=" + std::to_string(known), nullptr,
                                     members[0].token);
                each.push_back(ms_since(one));
                // A failed request is counted here but keeps its place in the latencies and in the
                // rate.
                if (r.status != 200) ++failed;
            }
            double seconds = ms_since(begin) / 1000;
            std::sort(each.begin(), each.end());
            std::printf(
                "small read with %4d hostile connections open: %.0f requests/s, median %.2f ms, 99th percentile "
                "%.2f ms, %d failed (hostile connections closed by the service and opened again: %d)\n",
                hostile_count, each.size() / seconds, each[each.size() / 2], each[each.size() * 99 / 100], failed,
                hostile ? hostile->reopened() : 0);
        }
    }
    return 0;
}

// An argument names the one database to measure; if it starts with "postgres", the same server
// also provides the floors. Without an argument SQLite runs first, then a PostgreSQL server
// started for the purpose. The temporary directory is declared first, so it outlasts every service
// and floor that uses it.
int main(int argc, char** argv) {
    const test::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    if (argc > 1) {
        std::string given = argv[1];
        bool postgres = given.rfind("postgres", 0) == 0;
        return bench_engine(given, dir, postgres ? given : std::string());
    }
    int status = bench_engine("sqlite:" + (dir / "team.db").string(), dir, {});
    testing::PostgresServer postgres;
    if (!postgres.started()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", postgres.error().c_str());
        return 1;
    }
    // The second engine runs even if the first failed, and joining the two with a bitwise or makes
    // the exit status nonzero if either did.
    return status | bench_engine(postgres.uri(), dir, postgres.uri());
}
