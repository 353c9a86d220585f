// The store's journal: a write appends one record and leaves the whole file alone;
// opening replays it; a cut-off last record is dropped and reported, damage before it
// refuses the store; compaction folds it; a crash at any step keeps every confirmed
// write and never mixes two revisions; two processes see each other's records; a
// change of passphrase re-seals file and journal together; and a rewrite that keeps
// size, inode and time stamp is still seen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "backend/store/journal.hpp"
#include "backend/store/store.hpp"
#include "backend/store/store_error.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/backend/store/store_fixture.hpp"

namespace trelvik::backend {
namespace {

using namespace store_fixture;

const std::string kPass = "lange Passphrase eins";

std::vector<std::string> server_ids(const Json& doc) {
    std::vector<std::string> ids;
    for (const auto& s : doc.at("servers")) ids.push_back(s.at("id").get<std::string>());
    return ids;
}

std::string bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A server added as the methods add one: the list named, the record's revision touched.
void add_server(Store& store, const std::string& id, StoreFiles::Keep keep = StoreFiles::Keep::Previous) {
    store.doc()["servers"].push_back(Json{{"id", id}, {"name", "Server " + id}});
    DocChange change;
    change.lists.insert("servers");
    std::vector<std::string> touched{"server:" + id};
    store.commit(touched, change, {}, keep);
}

void rename_server(Store& store, std::size_t index, const std::string& name) {
    Json& server = store.doc()["servers"][index];
    server["name"] = name;
    DocChange change;
    change.records.emplace("servers", record_cache_key(server["id"]));
    store.commit({}, change);
}

struct Opened {
    std::unique_ptr<StoreCipher> cipher = make_age_store_cipher();
    std::unique_ptr<Store> store;
    explicit Opened(const std::filesystem::path& dir, StoreOptions options = fast()) {
        store = std::make_unique<Store>(StoreFiles(dir), *cipher, options);
    }
};

// A new store whose journal holds two records, servers "a" and "b".
void journal_of_two_servers(const std::filesystem::path& folder) {
    Opened one(folder);
    one.store->create(kPass);
    add_server(*one.store, "a");
    add_server(*one.store, "b");
}

TEST(StoreJournal, AWriteAppendsARecordAndOpeningReplaysIt) {
    testing::TempDir dir;
    Opened one(dir.path());
    one.store->create(kPass);
    const std::string file_before = bytes_of(dir.path() / "vault.age");
    add_server(*one.store, "a");
    add_server(*one.store, "b");
    rename_server(*one.store, 0, "umbenannt");
    EXPECT_EQ(bytes_of(dir.path() / "vault.age"), file_before) << "a write rewrote the whole file";
    const std::string journal = bytes_of(dir.path() / "vault.journal");
    EXPECT_GT(journal.size(), kJournalHeaderSize);
    // Sealed: no record text in the clear.
    EXPECT_EQ(journal.find("umbenannt"), std::string::npos);
    EXPECT_EQ(journal.find("Server"), std::string::npos);

    Opened two(dir.path());
    two.store->unlock(kPass);
    EXPECT_EQ(two.store->doc(), one.store->doc());
    EXPECT_EQ(two.store->revision(), 3);
    EXPECT_EQ(two.store->take_journal_notice(), "");
    // The previous version is the state before the last change.
    Json previous = two.store->open_previous(kPass);
    EXPECT_EQ(previous.at("servers")[0].at("name"), "Server a");
    EXPECT_EQ(server_ids(previous), (std::vector<std::string>{"a", "b"}));
}

TEST(StoreJournal, ACutOffLastRecordIsDroppedAndReported) {
    testing::TempDir dir;
    journal_of_two_servers(dir.path());
    const auto journal = dir.path() / "vault.journal";
    const std::string whole = bytes_of(journal);
    for (std::size_t cut : {std::size_t{1}, std::size_t{20}, std::size_t{33}, std::size_t{100}}) {
        write_bytes(journal, whole.substr(0, whole.size() - cut));
        Opened two(dir.path());
        two.store->unlock(kPass);
        EXPECT_EQ(server_ids(two.store->doc()), std::vector<std::string>{"a"}) << cut;
        EXPECT_EQ(two.store->take_journal_notice(), kJournalTornText) << cut;
        // The cut-off bytes are gone, so that the next record follows the last whole one.
        add_server(*two.store, "c");
        Opened three(dir.path());
        three.store->unlock(kPass);
        EXPECT_EQ(server_ids(three.store->doc()), (std::vector<std::string>{"a", "c"})) << cut;
        EXPECT_EQ(three.store->take_journal_notice(), "") << cut;
    }
}

TEST(StoreJournal, DamageBeforeTheLastRecordRefusesTheStoreAndChangesNothing) {
    testing::TempDir dir;
    journal_of_two_servers(dir.path());
    const auto journal = dir.path() / "vault.journal";
    std::string damaged = bytes_of(journal);
    damaged[kJournalHeaderSize + 40] ^= 0x01;  // inside the first record
    write_bytes(journal, damaged);
    Opened two(dir.path());
    try {
        two.store->unlock(kPass);
        ADD_FAILURE() << "a damaged journal was opened";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreErrorKind::Damaged);
        EXPECT_STREQ(e.what(), kJournalDamagedText);
    }
    EXPECT_FALSE(two.store->unlocked());
    EXPECT_EQ(bytes_of(journal), damaged);
}

TEST(StoreJournal, CompactionFoldsTheJournalAndKeepsThePreviousVersion) {
    testing::TempDir dir;
    StoreOptions options = fast();
    options.compact_records = 3;
    Opened one(dir.path(), options);
    one.store->create(kPass);
    add_server(*one.store, "a");
    add_server(*one.store, "b");
    EXPECT_FALSE(one.store->compaction_due());
    add_server(*one.store, "c");
    // Bookkeeping after the last change: the previous version stays before "c".
    one.store->doc()["settings"]["lastBackupAt"] = "heute";
    DocChange settings;
    settings.sections.insert("settings");
    one.store->commit({}, settings, {}, StoreFiles::Keep::Nothing);
    ASSERT_TRUE(one.store->compaction_due());
    one.store->compact();
    EXPECT_FALSE(one.store->compaction_due());
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "vault.journal"), kJournalHeaderSize);

    Opened two(dir.path());
    two.store->unlock(kPass);
    EXPECT_EQ(two.store->doc(), one.store->doc());
    EXPECT_EQ(two.store->revision(), 4);
    EXPECT_EQ(server_ids(two.store->open_previous(kPass)), (std::vector<std::string>{"a", "b"}));
    // Writes go on into the new journal.
    add_server(*one.store, "d");
    Opened three(dir.path());
    three.store->unlock(kPass);
    EXPECT_EQ(server_ids(three.store->doc()), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(server_ids(three.store->open_previous(kPass)), (std::vector<std::string>{"a", "b", "c"}));
}

// A child process writes, compacts and writes again, and ends abruptly before its n-th
// step that changes the folder, for every n. Each write it confirmed (reported through
// a pipe once commit returned) is there afterwards, and the store holds the writes in
// order up to some point: never a later one without an earlier one.
TEST(StoreJournal, ACrashAtEveryStepKeepsEveryConfirmedWrite) {
    auto cipher = make_age_store_cipher();
    const std::vector<std::string> order{"a", "b", "c", "d", "e"};
    bool completed = false;
    for (int cut = 1; !completed && cut < 200; ++cut) {
        testing::TempDir dir;
        {
            Store store(StoreFiles(dir.path()), *cipher, fast());
            store.create(kPass);
        }
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe_fds[0]);
            int steps = 0;
            bool armed = false;
            StoreFiles files(dir.path());
            files.set_step_hook([&] {
                if (armed && ++steps == cut) ::_exit(0);
            });
            StoreOptions options = fast();
            options.compact_records = 2;
            Store store(std::move(files), *cipher, options);
            try {
                store.unlock(kPass);
                armed = true;
                for (const auto& id : order) {
                    add_server(store, id);
                    if (::write(pipe_fds[1], id.data(), 1) != 1) ::_exit(3);
                    if (store.compaction_due()) store.compact();
                }
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);
        }
        ::close(pipe_fds[1]);
        std::string confirmed;
        char c;
        while (::read(pipe_fds[0], &c, 1) == 1) confirmed.push_back(c);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "cut " << cut;
        completed = WEXITSTATUS(status) == 1;

        Store store(StoreFiles(dir.path()), *cipher, fast());
        store.unlock(kPass);
        auto ids = server_ids(store.doc());
        ASSERT_LE(ids.size(), order.size()) << "cut " << cut;
        EXPECT_TRUE(std::equal(ids.begin(), ids.end(), order.begin())) << "cut " << cut;
        EXPECT_GE(ids.size(), confirmed.size()) << "cut " << cut;
        EXPECT_EQ(store.revision(), static_cast<std::int64_t>(ids.size())) << "cut " << cut;
        // And it goes on: the next write after the cut is kept.
        add_server(store, "z");
        Store again(StoreFiles(dir.path()), *cipher, fast());
        again.unlock(kPass);
        EXPECT_EQ(server_ids(again.doc()).back(), "z") << "cut " << cut;
    }
    EXPECT_TRUE(completed);
}

TEST(StoreJournal, TwoProcessesSeeEachOthersRecords) {
    testing::TempDir dir;
    StoreOptions options = fast();
    options.compact_records = 3;
    Opened one(dir.path(), options), two(dir.path(), options);
    one.store->create(kPass);
    two.store->unlock(kPass);
    add_server(*one.store, "a");
    EXPECT_TRUE(two.store->refresh());
    EXPECT_FALSE(two.store->refresh());
    rename_server(*two.store, 0, "von zwei");
    add_server(*two.store, "b");
    EXPECT_TRUE(one.store->refresh());
    EXPECT_EQ(one.store->doc(), two.store->doc());
    // A compaction by one: the other reads the new file.
    ASSERT_TRUE(one.store->compaction_due());
    one.store->compact();
    EXPECT_TRUE(two.store->refresh());
    add_server(*two.store, "c");
    EXPECT_TRUE(one.store->refresh());
    EXPECT_EQ(one.store->doc(), two.store->doc());
    EXPECT_EQ(server_ids(one.store->doc()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StoreJournal, AChangeOfPassphraseResealsFileAndJournalTogether) {
    testing::TempDir dir;
    Opened one(dir.path());
    one.store->create(kPass);
    add_server(*one.store, "a");
    add_server(*one.store, "b");
    const std::string old_journal = bytes_of(dir.path() / "vault.journal");
    one.store->change_passphrase(kPass, "neue lange Passphrase");
    // The records written under the old key are in the new file; the journal starts afresh.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "vault.journal"), kJournalHeaderSize);
    add_server(*one.store, "c");
    Opened two(dir.path());
    two.store->unlock("neue lange Passphrase");
    EXPECT_EQ(server_ids(two.store->doc()), (std::vector<std::string>{"a", "b", "c"}));
    // The old journal's records do not open under the new key.
    write_bytes(dir.path() / "vault.journal", old_journal);
    Opened three(dir.path());
    EXPECT_THROW(three.store->unlock("neue lange Passphrase"), StoreError);
}

// On a file system with coarse time stamps a rewrite can keep size, inode and time
// stamp of the whole file; the journal's name, renewed with every whole file, still
// tells the other process.
TEST(StoreJournal, ARewriteKeepingSizeInodeAndTimeStampIsSeen) {
    testing::TempDir dir;
    Opened one(dir.path()), two(dir.path());
    one.store->create(kPass);
    one.store->doc()["servers"].push_back(Json{{"id", "a"}, {"name", "aaaa"}});
    one.store->commit({});
    two.store->unlock(kPass);

    const auto file = dir.path() / "vault.age";
    const auto kept = dir.path() / "kept-inode";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_EQ(::link(file.c_str(), kept.c_str()), 0);
    one.store->doc()["servers"][0]["name"] = "bbbb";
    one.store->commit({});  // a whole file of the same size
    // The new content put into the old inode under the old time stamp.
    const std::string rewritten = bytes_of(file);
    ASSERT_EQ(rewritten.size(), static_cast<std::size_t>(before.st_size));
    {
        int fd = ::open(kept.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, rewritten.data(), rewritten.size(), 0), static_cast<ssize_t>(rewritten.size()));
        ::close(fd);
    }
    ASSERT_EQ(::rename(kept.c_str(), file.c_str()), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);

    EXPECT_TRUE(two.store->refresh());
    EXPECT_EQ(two.store->doc()["servers"][0]["name"], "bbbb");
}

TEST(StoreJournal, AStoreWithoutJournalOpensAndGainsOne) {
    testing::TempDir dir;
    {
        Opened one(dir.path());
        one.store->create(kPass);
        one.store->doc()["servers"].push_back(Json{{"id", "a"}, {"name", "alt"}});
        one.store->commit({});
    }
    std::filesystem::remove(dir.path() / "vault.journal");  // as an earlier version left it
    Opened two(dir.path());
    two.store->unlock(kPass);
    EXPECT_EQ(server_ids(two.store->doc()), std::vector<std::string>{"a"});
    add_server(*two.store, "b");
    add_server(*two.store, "c");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "vault.journal"));
    Opened three(dir.path());
    three.store->unlock(kPass);
    EXPECT_EQ(server_ids(three.store->doc()), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace trelvik::backend
