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

struct Member {
    age::X25519Identity identity = age::X25519Identity::generate();
    std::string token;
};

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
double sqlite_commits_per_second(const std::filesystem::path& file, const std::string& document, int count) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE stores (id TEXT PRIMARY KEY, name TEXT NOT NULL, revision BIGINT NOT NULL, "
                 "document TEXT NOT NULL); INSERT INTO stores VALUES ('s', 'Bench', 1, '')",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE stores SET revision = revision + 1, document = ?1 WHERE id = 's'", -1, &update,
                       nullptr);
    auto t = Clock::now();
    for (int i = 0; i < count; ++i) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(update, 1, document.data(), static_cast<int>(document.size()), SQLITE_STATIC);
        sqlite3_step(update);
        sqlite3_reset(update);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    double seconds = ms_since(t) / 1000;
    sqlite3_finalize(update);
    sqlite3_close(db);
    return count / seconds;
}

// The floor on PostgreSQL: the same UPDATE committed in a loop over one kept-open
// connection (BEGIN, UPDATE, COMMIT: three round trips, as a write needs at least), by
// `clients` connections at once, each on its own row.
double postgres_commits_per_second(const std::string& uri, const std::string& document, int count, int clients) {
    {
        PGconn* setup = PQconnectdb(uri.c_str());
        PQclear(PQexec(setup, "DROP TABLE IF EXISTS floor"));
        PQclear(PQexec(setup, "CREATE TABLE floor (id TEXT PRIMARY KEY, revision BIGINT NOT NULL, document TEXT)"));
        for (int c = 0; c < clients; ++c) {
            std::string id = "s";
            id += std::to_string(c);
            const char* values[] = {id.c_str()};
            PQclear(
                PQexecParams(setup, "INSERT INTO floor VALUES ($1, 1, '')", 1, nullptr, values, nullptr, nullptr, 0));
        }
        PQfinish(setup);
    }
    auto begin = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            PGconn* db = PQconnectdb(uri.c_str());
            std::string id = "s";
            id += std::to_string(c);
            PQclear(PQprepare(db, "u", "UPDATE floor SET revision = revision + 1, document = $2 WHERE id = $1", 2,
                              nullptr));
            for (int i = 0; i < count / clients; ++i) {
                PQclear(PQexec(db, "BEGIN"));
                const char* values[] = {id.c_str(), document.c_str()};
                PQclear(PQexecPrepared(db, "u", 2, values, nullptr, nullptr, 0));
                PQclear(PQexec(db, "COMMIT"));
            }
            PQfinish(db);
        });
    for (auto& t : threads) t.join();
    return (count / clients * clients) / (ms_since(begin) / 1000);
}

// The floor of a small request: a prepared SELECT of one row on a kept-open connection.
double postgres_select_ms(const std::string& uri) {
    PGconn* db = PQconnectdb(uri.c_str());
    PQclear(PQprepare(db, "q", "SELECT revision FROM floor WHERE id = $1", 1, nullptr));
    std::vector<double> each;
    for (int i = 0; i < 2000; ++i) {
        const char* values[] = {"s0"};
        auto t = Clock::now();
        PQclear(PQexecPrepared(db, "q", 1, values, nullptr, nullptr, 0));
        each.push_back(ms_since(t));
    }
    PQfinish(db);
    std::sort(each.begin(), each.end());
    return each[each.size() / 2];
}

// Connections that hold the service without a credential, kept at a number: a third send
// nothing, a third a header byte a second, a third one request and then stay idle. They
// come from loopback addresses other than the member's, 16 to an address; whichever the
// service closes is opened again.
class HostileClients {
public:
    HostileClients(int port, int count) : port_(port), fds_(static_cast<std::size_t>(count), -1) {
        for (std::size_t i = 0; i < fds_.size(); ++i) open(i);
        thread_ = std::thread([this] { keep(); });
    }
    ~HostileClients() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    int reopened() const { return reopened_; }

private:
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
            fds_[i] = -1;
            return;
        }
        fds_[i] = fd;
        if (i % 3 == 1) send_all(fd, "GET /v1/stores/0123 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        if (i % 3 == 2) send_all(fd, "GET /v1/stores/0123 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    static void send_all(int fd, std::string_view bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void keep() {
        auto next_byte = Clock::now();
        std::vector<pollfd> polls(fds_.size());
        while (!stop_) {
            for (std::size_t i = 0; i < fds_.size(); ++i) polls[i] = pollfd{fds_[i], POLLIN, 0};
            ::poll(polls.data(), polls.size(), 100);
            char sink[4096];
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0) {
                    open(i);
                    continue;
                }
                if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(fds_[i], sink, sizeof sink, MSG_DONTWAIT);
                if (n <= 0) {  // closed by the service
                    open(i);
                    ++reopened_;
                }
            }
            if (Clock::now() >= next_byte) {
                for (std::size_t i = 1; i < fds_.size(); i += 3)
                    if (fds_[i] >= 0) send_all(fds_[i], "a");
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
        std::string secret = backend::team::random_hex(32);
        Json inv{{"name", "m" + std::to_string(i)},
                 {"recipient", recipients[i]},
                 {"role", "editor"},
                 {"hours", 1},
                 {"secretHash", backend::team::sha256_hex(secret)},
                 {"baseRevision", revision},
                 {"document", sealed}};
        auto r = client.call("POST", "/v1/stores/" + store + "/invitations", &inv, members[0].token);
        revision = r.body.value("revision", revision);
        Json join{{"invitationId", r.body.value("invitationId", "")}, {"secret", secret}, {"recipient", recipients[i]}};
        client.call("POST", "/v1/stores/" + store + "/join", &join);
        members[i].token = login(client, store, members[i]);
    }

    // Open: read and decrypt the whole store.
    t = Clock::now();
    auto read = client.call("GET", "/v1/stores/" + store, nullptr, members[3].token);
    auto file = base64::decode(read.body.value("document", ""));
    secure::SecureBytes plain;
    age::decrypt(members[3].identity, *file, plain);
    Json opened = Json::parse(plain.begin(), plain.end());
    double open_ms = ms_since(t);

    // One write round trip: change a server, seal to 10 keys, compare-and-swap.
    t = Clock::now();
    opened["servers"][42]["host"] = "10.9.9.9";
    Json write{{"baseRevision", read.body.value("revision", revision)},
               {"document", backend::team::TeamSession::seal(opened, recipients)}};
    auto written = client.call("PUT", "/v1/stores/" + store + "/document", &write, members[3].token);
    double write_ms = ms_since(t);

    // Comparison of 1,000 changed fields (500 mine, 500 theirs, 100 of them on both sides).
    Json mine = doc, theirs = doc;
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
            Member& m = members[w % 10];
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
    std::int64_t expected = written.body.value("revision", std::int64_t{0}) + confirmed;
    std::printf(
        "20 writers: %d confirmed writes in %.2f s = %.0f writes/s (%d conflicts retried); final revision %lld, "
        "expected %lld: %s\n",
        confirmed.load(), seconds, confirmed / seconds, conflicts.load(),
        static_cast<long long>(final_state.body.value("revision", std::int64_t{0})), static_cast<long long>(expected),
        final_state.body.value("revision", std::int64_t{0}) == expected ? "no lost update" : "LOST UPDATE");
    auto report_writers = [&](int writer_count) {
        // Each writer a member of its own, writing the small document back to back over
        // its kept-open connection; a conflict is answered by reading the current revision.
        std::atomic<int> done{0}, retried{0};
        constexpr int kWritesEach = 200;
        auto begin = Clock::now();
        std::vector<std::thread> team;
        for (int w = 0; w < writer_count; ++w)
            team.emplace_back([&, w] {
                Member& m = members[w];
                std::int64_t base = client.call("GET", "/v1/stores/" + store + "?known=-1", nullptr, m.token)
                                        .body.value("revision", std::int64_t{0});
                for (int n = 0; n < kWritesEach;) {
                    Json body{{"baseRevision", base}, {"document", small}};
                    auto r = client.call("PUT", "/v1/stores/" + store + "/document", &body, m.token);
                    if (r.ok()) {
                        base = r.body.value("revision", base);
                        ++done;
                        ++n;
                    } else {
                        ++retried;
                        base =
                            client
                                .call("GET", "/v1/stores/" + store + "?known=" + std::to_string(base), nullptr, m.token)
                                .body.value("revision", base);
                    }
                }
            });
        for (auto& th : team) th.join();
        double s = ms_since(begin) / 1000;
        std::printf("%d member%s writing: %d writes in %.2f s = %.0f writes/s (%d conflicts retried)\n", writer_count,
                    writer_count == 1 ? "" : "s", done.load(), s, done / s, retried.load());
    };
    report_writers(1);
    report_writers(8);
    {
        // Small requests back to back over one kept-open connection: the latency a
        // member sees per call (42 ms each while answers waited for a delayed ACK).
        std::vector<double> each;
        std::int64_t known = client.call("GET", "/v1/stores/" + store + "?known=-1", nullptr, members[0].token)
                                 .body.value("revision", std::int64_t{0});
        for (int i = 0; i < 200; ++i) {
            auto begin = Clock::now();
            client.call("GET", "/v1/stores/" + store + "?known=" + std::to_string(known), nullptr, members[0].token);
            each.push_back(ms_since(begin));
        }
        std::sort(each.begin(), each.end());
        std::printf("small request on a kept-open connection: median %.2f ms, 95th percentile %.2f ms\n", each[100],
                    each[190]);
    }
    {
        // A member's small read, back to back on its kept-open connection, while hostile
        // connections hold the service.
        std::int64_t known = client.call("GET", "/v1/stores/" + store + "?known=-1", nullptr, members[0].token)
                                 .body.value("revision", std::int64_t{0});
        for (int hostile_count : {0, 100, 1000}) {
            std::unique_ptr<HostileClients> hostile;
            if (hostile_count > 0) hostile = std::make_unique<HostileClients>(service.port(), hostile_count);
            std::vector<double> each;
            int failed = 0;
            auto begin = Clock::now();
            while (ms_since(begin) < 8000) {
                auto one = Clock::now();
                auto r = client.call("GET", "/v1/stores/" + store + "?known=" + std::to_string(known), nullptr,
                                     members[0].token);
                each.push_back(ms_since(one));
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
    std::printf("floor: bare SQLite commit loop (WAL, synchronous=FULL, same document of %zu bytes): %.0f commits/s\n",
                small.size(), sqlite_commits_per_second(dir / "floor.db", small, 2000));
    if (!floor_uri.empty()) {
        std::printf(
            "floor: bare PostgreSQL commit loop (BEGIN, prepared UPDATE, COMMIT): 1 client %.0f commits/s, "
            "8 clients %.0f commits/s\n",
            postgres_commits_per_second(floor_uri, small, 2000, 1),
            postgres_commits_per_second(floor_uri, small, 4000, 8));
        std::printf("floor: prepared SELECT of one row on a kept-open PostgreSQL connection: median %.3f ms\n",
                    postgres_select_ms(floor_uri));
    }
    return 0;
}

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
    return status | bench_engine(postgres.uri(), dir, postgres.uri());
}
