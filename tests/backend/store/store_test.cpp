// The store: after a change of the master passphrase the old passphrase opens
// nothing, not even with the store key it used to unwrap, and a crash at any step
// leaves a store that opens with the old or the new passphrase; a commit never makes
// the state too large to be sent.
#include "backend/store/store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "backend/store/store_error.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/backend/store/store_fixture.hpp"

namespace trelvik::backend {
namespace {

using namespace store_fixture;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A store under kOld with two committed writes (so a previous document exists) and a
// copy of the key file under kOld beside it, as an earlier version left one.
void make_store_with_key_copy(const std::filesystem::path& dir, StoreCipher& cipher) {
    make_two_server_store(dir, cipher);
    auto key = file_bytes(dir / Store::kKeyFile);
    StoreFiles(dir).replace(Store::kKeyFile, key);
    ASSERT_TRUE(std::filesystem::exists(dir / "vault.key.previous"));
}

// Neither the old passphrase nor the old store key opens any file in the directory.
void expect_old_opens_nothing(const std::filesystem::path& dir, StoreCipher& cipher, std::string_view old_key) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        auto bytes = file_bytes(e.path());
        EXPECT_THROW(cipher.unwrap(bytes, kOld, 22), StoreError) << e.path();
        EXPECT_THROW(cipher.open(bytes, old_key), StoreError) << e.path();
    }
}

TEST(StorePassphraseChange, OldPassphraseAndOldKeyOpenNothingAfterwards) {
    testing::TempDir dir;
    auto cipher = make_age_store_cipher();
    make_store_with_key_copy(dir.path(), *cipher);
    secure::SecureString old_key = cipher->unwrap(file_bytes(dir.path() / Store::kKeyFile), kOld, 22);

    Store store(StoreFiles(dir.path()), *cipher, fast());
    store.unlock(kOld);
    EXPECT_THROW(store.change_passphrase("falsche Passphrase", kNew), StoreError);
    store.change_passphrase(kOld, kNew);
    expect_old_opens_nothing(dir.path(), *cipher, old_key.view());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"vault.age", "vault.journal", "vault.key", "vault.lock"}));

    // The open store goes on under the new key: unchanged content, further writes.
    EXPECT_TRUE(store.unlocked());
    EXPECT_EQ(store.revision(), 2);
    EXPECT_FALSE(store.refresh());
    add_record(store, Json{{"id", "drei"}, {"name", "drei"}});
    store.commit({});
    expect_old_opens_nothing(dir.path(), *cipher, old_key.view());

    // Across a restart.
    Store again(StoreFiles(dir.path()), *cipher, fast());
    try {
        again.unlock(kOld);
        ADD_FAILURE() << "the old passphrase still opens the store";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreErrorKind::WrongPassphrase);
    }
    again.unlock(kNew);
    EXPECT_EQ(server_names(again.doc()), (std::set<std::string>{"eins", "zwei", "drei"}));
}

TEST(StorePassphraseChange, AnotherProcessWithTheOldKeyIsStoppedBeforeItWrites) {
    testing::TempDir dir;
    auto cipher = make_age_store_cipher();
    make_store_with_key_copy(dir.path(), *cipher);
    Store one(StoreFiles(dir.path()), *cipher, fast()), two(StoreFiles(dir.path()), *cipher, fast());
    one.unlock(kOld);
    two.unlock(kOld);
    one.change_passphrase(kOld, kNew);
    try {
        two.refresh();
        ADD_FAILURE() << "a process holding the old key was not stopped";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreErrorKind::KeyChanged);
        EXPECT_NE(std::string(e.what()).find("APP_LOCKED"), std::string::npos);
    }
}

// The change runs in a child process that ends abruptly before its n-th step that
// changes the directory, for every n until the change completes. After each cut, the
// store opens with exactly one of the two passphrases, holds every record, and the
// old passphrase opens nothing once the new one is in force.
TEST(StorePassphraseChange, CrashAtEveryStepLeavesAStoreThatOpens) {
    auto cipher = make_age_store_cipher();
    bool completed = false;
    int cuts_with_new = 0, cuts_with_old = 0;
    for (int cut = 1; !completed && cut < 100; ++cut) {
        testing::TempDir dir;
        make_store_with_key_copy(dir.path(), *cipher);
        secure::SecureString old_key = cipher->unwrap(file_bytes(dir.path() / Store::kKeyFile), kOld, 22);

        const test::ForkedResult run = test::run_forked([&](int) -> int {
            int steps = 0;
            bool armed = false;
            StoreFiles files(dir.path());
            files.set_step_hook([&] {
                if (armed && ++steps == cut) ::_exit(0);
            });
            Store store(std::move(files), *cipher, fast());
            try {
                store.unlock(kOld);
                armed = true;
                store.change_passphrase(kOld, kNew);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);  // no cut: the change ran through
        });
        ASSERT_TRUE(WIFEXITED(run.status));
        ASSERT_NE(WEXITSTATUS(run.status), 2) << "cut " << cut;
        completed = WEXITSTATUS(run.status) == 1;

        Store with_old(StoreFiles(dir.path()), *cipher, fast()), with_new(StoreFiles(dir.path()), *cipher, fast());
        bool old_opens = true, new_opens = true;
        try {
            with_old.unlock(kOld);
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreErrorKind::WrongPassphrase) << "cut " << cut << ": " << e.what();
            old_opens = false;
        }
        try {
            with_new.unlock(kNew);
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), StoreErrorKind::WrongPassphrase) << "cut " << cut << ": " << e.what();
            new_opens = false;
        }
        ASSERT_NE(old_opens, new_opens) << "cut " << cut;
        const Store& opened = old_opens ? with_old : with_new;
        EXPECT_EQ(server_names(opened.doc()), (std::set<std::string>{"eins", "zwei"})) << "cut " << cut;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / Store::kNextDocumentFile)) << "cut " << cut;
        if (new_opens) {
            ++cuts_with_new;
            expect_old_opens_nothing(dir.path(), *cipher, old_key.view());
        } else {
            ++cuts_with_old;
        }
    }
    EXPECT_TRUE(completed);
    // Both sides of the switch-over were cut at least once.
    EXPECT_GT(cuts_with_old, 0);
    EXPECT_GT(cuts_with_new, 0);
}

}  // namespace
}  // namespace trelvik::backend

namespace trelvik::backend {
namespace {

// The state the application reads travels as one line: a change that would make it
// larger than that is refused and undone, while attachments, which the state leaves
// out, do not count.
TEST(StoreCommit, AChangeThatWouldMakeTheStateTooLargeIsRefusedAndUndone) {
    testing::TempDir dir;
    auto cipher = make_age_store_cipher();
    StoreOptions options = fast();
    options.max_state_bytes = 64 * 1024;
    Store store(StoreFiles(dir.path()), *cipher, options);
    store.create(kOld);
    write(store, [](DocumentWriter& w) { w.put("attachmentData", "a", to_text(std::string(200 * 1024, 'A'))); });
    store.commit({});
    add_record(store, Json{{"id", "klein"}, {"name", "klein"}});
    store.commit({});

    add_record(store, Json{{"id", "gross"}, {"name", to_text(std::string(70 * 1024, 'x'))}});
    try {
        store.commit({});
        ADD_FAILURE() << "a state larger than the limit was committed";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreErrorKind::TooLarge);
    }
    EXPECT_TRUE(store.unlocked());
    EXPECT_EQ(store.revision(), 2);
    EXPECT_EQ(server_names(store.doc()), std::set<std::string>{"klein"});

    Store again(StoreFiles(dir.path()), *cipher, options);
    again.unlock(kOld);
    EXPECT_EQ(server_names(again.doc()), std::set<std::string>{"klein"});
    EXPECT_EQ(again.doc()["attachmentData"]["a"].get_ref<const JsonText&>().size(), 200u * 1024);
}

}  // namespace
}  // namespace trelvik::backend
