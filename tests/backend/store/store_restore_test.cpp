// Replacing the store by a restored document: the replaced store stays as the previous
// version under its own passphrase, a crash at any step leaves a store that opens
// with the old or the new passphrase, and the previous version goes with the next
// change of the restored store or of its passphrase.
#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "backend/store/document.hpp"
#include "backend/store/store.hpp"
#include "backend/store/store_error.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/backend/store/store_fixture.hpp"

namespace trelvik::backend {
namespace {

using namespace store_fixture;

Json restored_doc() {
    Json doc = new_document();
    doc["servers"].push_back(Json{{"id", "drei"}, {"name", "drei"}});
    return doc;
}

StoreErrorKind failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const StoreError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no StoreError";
    return StoreErrorKind::Io;
}

TEST(StoreRestore, TheReplacedStoreIsThePreviousVersionUntilTheNextChange) {
    testing::TempDir dir;
    auto cipher = make_age_store_cipher();
    make_two_server_store(dir.path(), *cipher);
    Store store(StoreFiles(dir.path()), *cipher, fast());
    store.unlock(kOld);
    EXPECT_EQ(server_names(store.open_previous(kOld)), std::set<std::string>{"eins"});

    store.restore(restored_doc(), kNew);
    EXPECT_FALSE(store.unlocked());
    EXPECT_EQ(failure_of([&] { store.unlock(kOld); }), StoreErrorKind::WrongPassphrase);
    store.unlock(kNew);
    EXPECT_EQ(server_names(store.doc()), std::set<std::string>{"drei"});
    EXPECT_EQ(server_names(store.open_previous(kOld)), (std::set<std::string>{"eins", "zwei"}));
    EXPECT_EQ(failure_of([&] { store.open_previous(kNew); }), StoreErrorKind::WrongPassphrase);

    // Bookkeeping keeps it; a change of the restored store replaces it by its own.
    store.commit({}, {}, StoreFiles::Keep::Nothing);
    EXPECT_EQ(server_names(store.open_previous(kOld)), (std::set<std::string>{"eins", "zwei"}));
    add_record(store, Json{{"id", "vier"}, {"name", "vier"}});
    store.commit({});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / Store::kReplacedKeyFile));
    EXPECT_EQ(failure_of([&] { store.open_previous(kOld); }), StoreErrorKind::WrongPassphrase);
    EXPECT_EQ(server_names(store.open_previous(kNew)), std::set<std::string>{"drei"});
}

TEST(StoreRestore, AChangeOfPassphraseDropsThePreviousVersion) {
    testing::TempDir dir;
    auto cipher = make_age_store_cipher();
    make_two_server_store(dir.path(), *cipher);
    Store store(StoreFiles(dir.path()), *cipher, fast());
    store.restore(restored_doc(), kNew);  // while locked
    store.unlock(kNew);
    store.change_passphrase(kNew, "dritte lange Passphrase");
    EXPECT_EQ(failure_of([&] { store.open_previous(kOld); }), StoreErrorKind::Missing);
    for (const char* gone : {"vault.age.previous", "vault.key.replaced"})
        EXPECT_FALSE(std::filesystem::exists(dir.path() / gone)) << gone;
}

TEST(StoreRestore, IntoAnEmptyFolderItIsANewStore) {
    testing::TempDir dir;
    auto cipher = make_age_store_cipher();
    Store store(StoreFiles(dir.path()), *cipher, fast());
    store.restore(restored_doc(), kNew);
    EXPECT_TRUE(store.exists());
    store.unlock(kNew);
    EXPECT_EQ(server_names(store.doc()), std::set<std::string>{"drei"});
    EXPECT_EQ(failure_of([&] { store.open_previous(kNew); }), StoreErrorKind::Missing);
}

// The restore runs in a child that ends abruptly before its n-th step that changes the
// directory, for every n until it completes. After each cut exactly one passphrase
// opens the store; with the new one the replaced store is still the previous version.
TEST(StoreRestore, CrashAtEveryStepLeavesAStoreThatOpens) {
    auto cipher = make_age_store_cipher();
    bool completed = false;
    int cuts_with_new = 0, cuts_with_old = 0;
    for (int cut = 1; !completed && cut < 100; ++cut) {
        testing::TempDir dir;
        make_two_server_store(dir.path(), *cipher);
        const test::ForkedResult run = test::run_forked([&](int) -> int {
            int steps = 0;
            StoreFiles files(dir.path());
            files.set_step_hook([&] {
                if (++steps == cut) ::_exit(0);
            });
            Store store(std::move(files), *cipher, fast());
            try {
                store.restore(restored_doc(), kNew);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);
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
        if (old_opens) {
            ++cuts_with_old;
            EXPECT_EQ(server_names(with_old.doc()), (std::set<std::string>{"eins", "zwei"})) << "cut " << cut;
        } else {
            ++cuts_with_new;
            EXPECT_EQ(server_names(with_new.doc()), std::set<std::string>{"drei"}) << "cut " << cut;
            EXPECT_EQ(server_names(with_new.open_previous(kOld)), (std::set<std::string>{"eins", "zwei"}))
                << "cut " << cut;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.path() / Store::kNextDocumentFile)) << "cut " << cut;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(cuts_with_old, 0);
    EXPECT_GT(cuts_with_new, 0);
}

}  // namespace
}  // namespace trelvik::backend
