// Figures for shared stores; see CMakeLists.txt.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    const test::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    std::string database = argc > 1 ? argv[1] : "sqlite:" + (dir / "team.db").string();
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

    std::printf("database: %s\n", argc > 1 ? "given" : "sqlite (temporary)");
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
    std::printf("floor: bare SQLite commit loop (WAL, synchronous=FULL, same document of %zu bytes): %.0f commits/s\n",
                small.size(), sqlite_commits_per_second(dir / "floor.db", small, 2000));
    return 0;
}
