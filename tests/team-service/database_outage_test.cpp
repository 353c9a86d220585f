// The real service while its database fails under it: a statement that fails, connections
// the server ended, and a PostgreSQL server that stops and starts again. The service stays
// up, answers 503 meanwhile, and serves again by itself.
#include <gtest/gtest.h>

#include <thread>

#include "lib/age/age.hpp"
#include "lib/base64/base64.hpp"
#include "team-service/db.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/support/wait.hpp"
#include "tests/team-service/support/engine_service_test.hpp"

namespace trelvik::testing {
namespace {

constexpr const char* kUnavailable =
    "Die Datenbank des Teamdienstes ist gerade nicht verfügbar. Bitte später erneut versuchen.";

class DatabaseOutageTest : public EngineServiceTest {
protected:
    void SetUp() override {
        EngineServiceTest::SetUp();
        if (HasFatalFailure()) return;
        store = create_and_log_in();
        ASSERT_FALSE(token.empty());
    }

    std::string create_and_log_in() {
        std::vector<age::X25519Recipient> keys{owner.recipient()};
        secure::SecureBytes file;
        std::string text = R"({"servers":[]})";
        age::encrypt(keys, secure::as_bytes(text), file);
        json create{{"bootstrap", kServiceBootstrap},
                    {"name", "Betrieb"},
                    {"memberName", "Anna"},
                    {"recipient", owner.recipient().text()},
                    {"document", base64::encode(file)}};
        auto created = send("POST", "/v1/stores", &create, {});
        std::string id = created.body.value("storeId", "");
        json challenge{{"recipient", owner.recipient().text()}};
        auto r = send("POST", "/v1/stores/" + id + "/challenge", &challenge, {});
        auto sealed = base64::decode(r.body.value("challenge", ""));
        secure::SecureBytes plain;
        if (sealed && age::decrypt(owner, *sealed, plain) == age::Error::None) token.assign(plain.begin(), plain.end());
        return id;
    }

    Reply read() { return send("GET", "/v1/stores/" + store, nullptr, token); }

    // Reads until the service answers 200, for at most `limit`.
    bool served_within(std::chrono::seconds limit) {
        return test::wait_until(test::deadline_in(limit), [&] { return read().status == 200; });
    }

    void expect_unavailable(const Reply& r) {
        EXPECT_EQ(r.status, 503) << r.body.dump();
        EXPECT_EQ(r.body.value("code", ""), "database");
        EXPECT_EQ(r.body.value("error", ""), kUnavailable);
    }

    std::string store, token;
    age::X25519Identity owner = age::X25519Identity::generate();
};

TEST_P(DatabaseOutageTest, AFailingStatementIsAnswered503AndTheNextRequestIsServed) {
    ASSERT_EQ(read().status, 200);
    team::open_db(database)->run("ALTER TABLE stores RENAME TO stores_away");
    expect_unavailable(read());
    team::open_db(database)->run("ALTER TABLE stores_away RENAME TO stores");
    EXPECT_EQ(read().status, 200);
    EXPECT_TRUE(service->running());
}

// A database server whose connections can end under the service.
using DatabaseServerOutageTest = DatabaseOutageTest;

// Connections the server ended made the process end (libpq's own error has no message
// field), and a dead connection went back to the pool.
TEST_P(DatabaseServerOutageTest, ConnectionsTheServerEndedAreReplacedAndARestartIsOutlived) {
    // Several connections in the pool, all ended by the server at once.
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) readers.emplace_back([&] { read(); });
    for (auto& t : readers) t.join();
    team::open_db(database)->run(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid <> "
        "pg_backend_pid()");
    EXPECT_TRUE(served_within(std::chrono::seconds(30)));
    EXPECT_EQ(read().status, 200);  // not one more dead connection in the pool
    EXPECT_TRUE(service->running());

    ASSERT_TRUE(postgres->stop());
    expect_unavailable(read());
    expect_unavailable(read());
    EXPECT_TRUE(service->running());
    ASSERT_TRUE(postgres->start());
    EXPECT_TRUE(served_within(std::chrono::seconds(30)));
    EXPECT_TRUE(service->running());
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseOutageTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseServerOutageTest, ::testing::Values("postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace trelvik::testing
