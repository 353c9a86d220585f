// Backend::handle answers every request with exactly one line, also when something
// fails outside the method itself.
#include "backend/service/backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/protocol/wire.hpp"
#include "backend/service/method_context.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/team/team_session.hpp"
#include "lib/age/age.hpp"
#include "backend/store/document.hpp"
#include "backend/store/store_cipher.hpp"
#include "tests/backend/support/backend_hook.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace trelvik::backend {
namespace {

using test::TempDir;

// The real cipher, whose opening can be made to run out of memory.
class FailingCipher final : public StoreCipher {
public:
    bool fail_open = false;
    secure::SecureString new_store_key() override { return real_->new_store_key(); }
    void seal_into(std::span<const std::uint8_t> plaintext, std::string_view key,
                   std::vector<std::uint8_t>& out) override {
        real_->seal_into(plaintext, key, out);
    }
    std::string recipient_of(std::string_view key) override { return real_->recipient_of(key); }
    void seal_to_recipient(std::span<const std::uint8_t> plaintext, std::string_view recipient,
                           std::vector<std::uint8_t>& out) override {
        real_->seal_to_recipient(plaintext, recipient, out);
    }
    secure::SecureBytes open(std::span<const std::uint8_t> sealed, std::string_view key) override {
        if (fail_open) throw std::bad_alloc();
        return real_->open(sealed, key);
    }
    std::vector<std::uint8_t> wrap(std::string_view key, std::string_view passphrase, int log_n) override {
        return real_->wrap(key, passphrase, log_n);
    }
    secure::SecureString unwrap(std::span<const std::uint8_t> wrapped, std::string_view passphrase,
                                int max_log_n) override {
        return real_->unwrap(wrapped, passphrase, max_log_n);
    }

private:
    std::unique_ptr<StoreCipher> real_ = make_age_store_cipher();
};

Json reply_of(const JsonText& line) { return Json::parse(line); }

std::chrono::nanoseconds g_now{0};
std::chrono::nanoseconds fake_clock() { return g_now; }

// A backend on a new store folder with a cheap key derivation, a clock the test
// moves and its notifications recorded; created (and unlocked) by the tests.
class BackendTest : public ::testing::Test {
protected:
    TempDir dir;
    FailingCipher cipher;
    std::vector<std::string> notifications;
    std::unique_ptr<Backend> backend;

    void SetUp() override {
        BackendConfig config;
        config.data_dir = dir.path();
        config.store.scrypt_log_n = 10;
        config.clock = fake_clock;
        g_now = std::chrono::hours(1000);
        backend = std::make_unique<Backend>(config, cipher,
                                            [this](std::string_view name) { notifications.emplace_back(name); });
    }
    JsonText create_store() {
        return backend->handle(
            Request{1, "unlock", Json{{"create", true}, {"password", "correct horse battery staple"}}});
    }
};

TEST_F(BackendTest, AFailureWhileReReadingTheStoreStillAnswersTheRequest) {
    ASSERT_EQ(reply_of(create_store())["ok"], true);

    // Another process replaced the document; reading it back runs out of memory.
    auto current = StoreFiles(dir.path()).read(Store::kDocumentFile);
    StoreFiles(dir.path()).replace(Store::kDocumentFile, *current);
    cipher.fail_open = true;
    Json reply;
    ASSERT_NO_THROW(reply = reply_of(backend->handle(Request{2, "snapshot", Json::object()})));
    EXPECT_EQ(reply["id"], 2);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply["error"].is_string());

    // Once the store reads again, the same request goes through.
    cipher.fail_open = false;
    EXPECT_EQ(reply_of(backend->handle(Request{3, "snapshot", Json::object()}))["ok"], true);
}

// "unlock" and "snapshot" write the state straight into the reply line: the line is
// byte for byte the reply whose result is the state as the library writes it.
TEST_F(BackendTest, StateRepliesAreTheLibrarysLineOfTheState) {
    auto expected = [&](const Json& id) {
        Json state = workspace_state(BackendTestHook::document(*backend));
        state["context"] = backend->context();
        return reply_ok_line(id, state);
    };
    const JsonText created = create_store();  // before `expected` reads the new store
    EXPECT_EQ(created, expected(1));

    DocChange change;
    DocumentWriter doc = BackendTestHook::writer(*backend, change);
    doc.add("servers", Json{{"id", "s1"}, {"name", "Köln \"alt\"\t\u0001"}, {"port", 22}, {"weight", 0.5}});
    doc.add("servers", Json{{"id", "s2"}, {"archived", true}, {"notes", Json::array({Json{{"text", "a\nb"}}})}});
    doc.add("credentials", Json{{"id", "c1"}, {"secret", "geheim"}, {"serverId", "s1"}});
    // The state is that of the store as committed: the texts it is written from are
    // renewed by the commit.
    backend->store().commit({}, change);
    for (const Json& id : {Json(2), Json("text-id"), Json(nullptr)}) {
        SCOPED_TRACE(id.dump());
        const JsonText line = backend->handle(Request{id, "snapshot", Json::object()});
        EXPECT_EQ(line, expected(id));
        EXPECT_EQ(line.find("geheim"), JsonText::npos);
    }
}

// The journal is folded beside the requests: a tick starts the compaction, writes go on
// meanwhile, a later tick switches over with them; a lock in between drops it whole.
TEST_F(BackendTest, ACompactionRunsBesideTheWritesAndALockDropsIt) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked meanwhile" : "switched over");
        TempDir folder;
        BackendConfig config;
        config.data_dir = folder.path();
        config.store.scrypt_log_n = 10;
        config.store.compact_records = 2;
        config.clock = fake_clock;
        backend = std::make_unique<Backend>(config, cipher, [](std::string_view) {});
        ASSERT_EQ(reply_of(create_store())["ok"], true);
        auto save = [&](const char* name) {
            const Json server = {{"name", name}, {"port", 22}, {"protocol", "SSH"}};
            return reply_of(backend->handle(Request{
                2, "save-server",
                Json{{"server", server}, {"contextId", "local"}, {"baseRevision", backend->store().revision()}}}));
        };
        ASSERT_EQ(save("eins")["ok"], true);
        ASSERT_EQ(save("zwei")["ok"], true);
        backend->tick();
        ASSERT_TRUE(backend->store().compaction_running());
        ASSERT_EQ(save("drei")["ok"], true);
        if (locked) {
            backend->lock_store(false);
            backend->tick();
            EXPECT_FALSE(backend->store().compaction_running());
        } else {
            test::wait_until(
                test::deadline_in(std::chrono::minutes(2)), [&] { return backend->store().compaction_ready(); },
                std::chrono::milliseconds(1));
            backend->tick();
            EXPECT_FALSE(backend->store().compaction_running());
        }
        backend.reset();
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        // Every write is there, in the whole file or carried into the new journal.
        backend = std::make_unique<Backend>(config, cipher, [](std::string_view) {});
        ASSERT_EQ(reply_of(backend->handle(Request{
                      3, "unlock", Json{{"create", false}, {"password", "correct horse battery staple"}}}))["ok"],
                  true);
        std::vector<std::string> names;
        for (const auto& server : BackendTestHook::document(*backend).at("servers")) names.push_back(server.at("name"));
        EXPECT_EQ(names, (std::vector<std::string>{"eins", "zwei", "drei"}));
        // Folded, the journal holds only the write made during the compaction.
        auto head = StoreFiles(folder.path()).read_head(Store::kJournalFile, kJournalHeaderSize);
        ASSERT_TRUE(head);
        EXPECT_EQ(journal_frames_recorded(*head, *read_journal_header(*head)), locked ? 3u : 1u);
        backend.reset();
    }
}

// While a shared store is open, a task's write (an AI client's approved change) goes to
// that store as a request's does, never into the local store; the offline copy is read
// only, so the write is refused and undone on both.
TEST_F(BackendTest, ATaskWritesToTheOpenSharedStoreNotTheLocalOne) {
    ASSERT_EQ(reply_of(create_store())["ok"], true);
    auto identity = age::X25519Identity::generate();
    const std::string recipient(identity.recipient().text());
    const Json profile{{"id", "p1"},
                       {"name", "Team"},
                       {"address", "https://team.invalid"},
                       {"storeId", "s1"},
                       {"memberId", "m1"},
                       {"joined", true},
                       {"pending", ""},
                       {"revoked", false},
                       {"recipient", recipient},
                       {"identity", to_text(secure::as_text(identity.text()))}};
    backend->run_task(
        [&](MethodContext& ctx) {
            ctx.local_store().add("teamProfiles", profile);
            return Json();
        },
        backend->session_token());
    // The offline copy of the shared store, sealed to the device's own key.
    const Json copy{{"revision", 1},
                    {"name", "Team"},
                    {"role", "editor"},
                    {"memberId", "m1"},
                    {"members", Json::array()},
                    {"invitations", Json::array()},
                    {"document", team::TeamSession::seal(new_document(), {recipient})}};
    const JsonText copy_text = dump(copy);
    secure::SecureBytes sealed;
    auto own = identity.recipient();
    ASSERT_EQ(age::encrypt(std::span<const age::X25519Recipient>(&own, 1),
                           secure::as_bytes(std::string_view(copy_text.data(), copy_text.size())), sealed),
              age::Error::None);
    std::filesystem::create_directory(dir.path() / "team");
    std::ofstream(dir.path() / "team" / "p1.copy.age", std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    const Json selected = reply_of(backend->handle(Request{2, "team-select", Json{{"id", "p1"}, {"offline", true}}}));
    ASSERT_EQ(selected["ok"], true) << selected.dump();

    const std::int64_t local_revision = document_revision(backend->store().doc());
    try {
        backend->run_task(
            [](MethodContext& ctx) {
                ctx.add("servers", Json{{"id", "s1"}, {"name", "eins"}});
                return Json();
            },
            backend->session_token());
        ADD_FAILURE() << "the read-only copy took a write";
    } catch (const MethodError& e) {
        EXPECT_NE(std::string(e.what()).find("schreibgeschützt"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(BackendTestHook::document(*backend).at("servers").empty());
    EXPECT_TRUE(backend->store().doc().at("servers").empty());
    EXPECT_EQ(document_revision(backend->store().doc()), local_revision);
}

// A change that a write does not name leaves the journal and the kept texts behind the
// document: a build for tests stops at that write, in-process as in the program.
TEST_F(BackendTest, AWriteThatDoesNotNameItsChangeStopsATestBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(reply_of(create_store())["ok"], true);
    auto unnamed_change = [&] {
        BackendTestHook::unnamed_document(*backend)["servers"].push_back(Json{{"id", "s1"}, {"name", "eins"}});
        backend->run_task(
            [](MethodContext& ctx) {
                ctx.add("templates", Json{{"id", "t1"}, {"name", "Vorlage"}});
                return Json();
            },
            backend->session_token());
    };
    EXPECT_DEATH(unnamed_change(), "differs from the document after a write");
}

TEST_F(BackendTest, IdleLockCountsFullMinutesSinceTheLastActivity) {
    using namespace std::chrono_literals;
    ASSERT_EQ(reply_of(create_store())["ok"], true);
    ASSERT_EQ(reply_of(backend->handle(Request{
                  2, "save-settings", Json{{"backupContext", "local"}, {"settings", {{"idleMinutes", 2}}}}}))["ok"],
              true);
    ASSERT_EQ(reply_of(backend->handle(Request{3, "activity", Json::object()}))["ok"], true);

    g_now += 119s;
    backend->tick();
    EXPECT_TRUE(backend->store().unlocked());
    // Activity starts the two minutes again.
    ASSERT_EQ(reply_of(backend->handle(Request{4, "activity", Json::object()}))["ok"], true);
    g_now += 119s;
    backend->tick();
    EXPECT_TRUE(backend->store().unlocked());
    EXPECT_TRUE(notifications.empty());

    g_now += 1s;
    backend->tick();
    EXPECT_FALSE(backend->store().unlocked());
    EXPECT_EQ(notifications, std::vector<std::string>{"locked"});
    EXPECT_NE(reply_of(backend->handle(Request{5, "snapshot", Json::object()}))["error"].get<std::string>().find(
                  "APP_LOCKED"),
              std::string::npos);
}

}  // namespace
}  // namespace trelvik::backend
