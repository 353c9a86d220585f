// The access log in a real store: kept oldest first with numbered entries so that an
// entry is one journal record, listed newest first in the state and the export, capped
// at kMaxAuditEntries, and a log of the earlier form (newest first, no ids) keeps its
// order when the next entry turns it around.
#include "backend/broker/audit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "backend/service/backend.hpp"
#include "backend/service/method_context.hpp"
#include "backend/store/store_cipher.hpp"
#include "tests/backend/support/backend_hook.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik::backend {
namespace {

// Each test gets its own backend on a fresh folder, run inside the test process, so a task can
// write entries without a broker or a client.
class AccessLog : public ::testing::Test {
protected:
    void SetUp() override {
        BackendConfig config;
        config.data_dir = dir.path();
        // A cost of 2^10 = 1024 keeps the key derivation short; every test here creates a store
        // and pays for it.
        config.store.scrypt_log_n = 10;
        config.store.check_record_texts = true;
        backend = std::make_unique<Backend>(config, *cipher, [](std::string_view) {});
        Json reply = Json::parse(backend->handle(
            Request{1, "unlock", Json{{"create", true}, {"password", "correct horse battery staple"}}}));
        // A failed assertion in SetUp keeps the test body from running, so no test goes on with a
        // store that did not open.
        ASSERT_EQ(reply["ok"], true);
    }
    void record(const std::string& action, int times = 1) {
        // All repeats run in one task, so filling the log to its cap takes a single run_task call.
        backend->run_task(
            [&](MethodContext& ctx) {
                for (int i = 0; i < times; ++i)
                    record_access(ctx, AuditEvent{1'800'000'000, "Codex", "grant-1", action, "gelesen", std::nullopt});
                return Json();
            },
            backend->session_token());
    }
    Json state_log() { return Json::parse(backend->handle(Request{2, "snapshot", Json::object()}))["result"]["audit"]; }

    // Members are destroyed in reverse order: the backend goes first, while the cipher it was
    // built with and its folder still exist.
    test::TempDir dir;
    std::unique_ptr<StoreCipher> cipher = make_age_store_cipher();
    std::unique_ptr<Backend> backend;
};

TEST_F(AccessLog, AnEarlierLogKeepsItsOrderAndTheNewestComesFirst) {
    backend->run_task(
        [](MethodContext& ctx) {
            // The section is written directly, past record_access, because that is the way to get
            // entries that hold an action and no id.
            ctx.replace_section(
                "audit", Json::array({Json{{"action", "drei"}}, Json{{"action", "zwei"}}, Json{{"action", "eins"}}}));
            return Json();
        },
        backend->session_token());
    EXPECT_EQ(state_log()[0]["action"], "drei");
    record("vier");
    Json log = state_log();
    ASSERT_EQ(log.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(log[i]["action"], (Json{"vier", "drei", "zwei", "eins"}[i])) << i;
    EXPECT_EQ(audit_for_export(BackendTestHook::document(*backend), ""), log);
}

TEST_F(AccessLog, AtItsCapTheOldestLeaveAndAnEntryCostsTheJournalWhatItAdds) {
    record("alt", 3);
    // 3 + kMaxAuditEntries entries are written in all, so exactly the three "alt" ones must have
    // left.
    record("gelesen", static_cast<int>(kMaxAuditEntries));
    Json log = state_log();
    ASSERT_EQ(log.size(), kMaxAuditEntries);
    for (const auto& entry : log) EXPECT_EQ(entry["action"], "gelesen");

    const auto journal = dir.path() / "vault.journal";
    const auto before = std::filesystem::file_size(journal);
    // The log is full, so this entry also pushes out the oldest one; both changes together must
    // stay under 1024 bytes.
    record("neu");
    const auto grown = std::filesystem::file_size(journal) - before;
    EXPECT_LT(grown, 1024u) << "an entry rewrote the log";
    log = state_log();
    ASSERT_EQ(log.size(), kMaxAuditEntries);
    EXPECT_EQ(log[0]["action"], "neu");
}

}  // namespace
}  // namespace trelvik::backend
