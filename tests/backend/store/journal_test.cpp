// The store's journal: a write appends one record and leaves the whole file alone;
// opening replays it; a cut-off last record is dropped and reported, damage before it
// refuses the store; compaction folds it; a crash at any step keeps every confirmed
// write and never mixes two revisions; two processes see each other's records; a
// change of passphrase re-seals file and journal together; and a rewrite that keeps
// size, inode and time stamp is still seen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <map>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "backend/store/journal.hpp"
#include "backend/store/store.hpp"
#include "backend/store/store_error.hpp"
#include "tests/backend/support/backend_client.hpp"
#include "tests/backend/store/store_fixture.hpp"
#include "tests/support/wait.hpp"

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
    DocChange change = add_record(store, Json{{"id", id}, {"name", "Server " + id}});
    std::vector<std::string> touched{"server:" + id};
    store.commit(touched, change, {}, keep);
}

void rename_server(Store& store, std::size_t index, const std::string& name) {
    const Json id = store.doc().at("servers").at(index).at("id");
    store.commit({}, write(store, [&](DocumentWriter& w) { (*w.change_record("servers", id))["name"] = name; }));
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

// A new store that folds its journal after `compact_records` records, with servers "a"
// and "b" written.
Opened compacting_store_of_two_servers(const std::filesystem::path& folder, int compact_records) {
    StoreOptions options = fast();
    options.compact_records = compact_records;
    Opened one(folder, options);
    one.store->create(kPass);
    add_server(*one.store, "a");
    add_server(*one.store, "b");
    return one;
}

// Every file of the folder, by name.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != "vault.lock") files[e.path().filename().string()] = bytes_of(e.path());
    return files;
}

secure::SecureString store_key(const std::filesystem::path& dir, StoreCipher& cipher) {
    const std::string wrapped = bytes_of(dir / "vault.key");
    return cipher.unwrap(secure::as_bytes(wrapped), kPass, 22);
}

// Where each frame of a journal starts, and the end of the last one.
std::vector<std::size_t> frame_starts(const std::string& journal, StoreCipher& cipher,
                                      const std::filesystem::path& dir) {
    auto bytes = secure::as_bytes(journal);
    auto header = read_journal_header(bytes);
    const auto key = store_key(dir, cipher);
    JournalScan scan = scan_journal(bytes, header->size(), *header, journal_mac_key(key.view()));
    std::vector<std::size_t> starts{header->size()};
    for (auto sealed : scan.sealed) {
        const std::size_t at = static_cast<std::size_t>(sealed.data() - bytes.data()) + sealed.size() + 32;
        starts.push_back(at);
    }
    return starts;
}

// Turns the store in `dir` into one as earlier versions wrote it: a whole file that names
// no journal, and a journal whose frames carry no length tag.
void write_as_earlier_versions(const std::filesystem::path& dir) {
    auto cipher = make_age_store_cipher();
    const auto key = store_key(dir, *cipher);
    const std::string sealed = bytes_of(dir / "vault.age");
    auto plain_text = cipher->open(secure::as_bytes(sealed), key.view());
    Json doc = Json::parse(plain_text.begin(), plain_text.end());
    doc.erase("journal");
    const JsonText text = dump(doc);
    auto resealed = cipher->seal(secure::as_bytes(std::string_view(text.data(), text.size())), key.view());
    write_bytes(dir / "vault.age", std::string(resealed.begin(), resealed.end()));

    const std::string journal = bytes_of(dir / "vault.journal");
    auto header = read_journal_header(secure::as_bytes(journal));
    ASSERT_TRUE(header);
    const auto mac_key = journal_mac_key(key.view());
    JournalScan scan = scan_journal(secure::as_bytes(journal), header->size(), *header, mac_key);
    ASSERT_FALSE(scan.torn || scan.damaged);
    const JournalHeader untagged{header->name, JournalFormat::Untagged};
    std::vector<std::uint8_t> old = journal_header(header->name);
    old[3] = '1';
    old.resize(untagged.size());
    for (auto frame : scan.sealed) append_journal_frame(old, frame, untagged, mac_key);
    write_bytes(dir / "vault.journal", std::string(old.begin(), old.end()));
}

void expect_refused(const std::filesystem::path& dir, const char* text, const std::string& what) {
    const auto before = files_in(dir);
    Opened two(dir);
    try {
        two.store->unlock(kPass);
        ADD_FAILURE() << what << ": opened";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreErrorKind::Damaged) << what;
        EXPECT_STREQ(e.what(), text) << what;
    }
    EXPECT_FALSE(two.store->unlocked()) << what;
    EXPECT_EQ(files_in(dir), before) << what << ": files changed";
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

// A list long enough for the replay's index: records changed, added and changed again,
// removed from the middle and changed behind the gap come back as they were written.
TEST(StoreJournal, ALongListComesBackThroughTheReplaysIndex) {
    testing::TempDir dir;
    Opened one(dir.path());
    one.store->create(kPass);
    for (int i = 0; i < 100; ++i) add_server(*one.store, "s" + std::to_string(i));
    rename_server(*one.store, 50, "fünfzig");
    add_server(*one.store, "spät");
    rename_server(*one.store, 100, "noch später");
    const Json tenth = one.store->doc().at("servers").at(10).at("id");
    one.store->commit({}, write(*one.store, [&](DocumentWriter& w) { w.drop("servers", tenth); }));
    rename_server(*one.store, 60, "hinter der Lücke");
    add_server(*one.store, "s10");

    Opened two(dir.path());
    two.store->unlock(kPass);
    EXPECT_EQ(two.store->doc(), one.store->doc());
    EXPECT_EQ(two.store->revision(), one.store->revision());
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
    Opened one = compacting_store_of_two_servers(dir.path(), 3);
    EXPECT_FALSE(one.store->compaction_due());
    add_server(*one.store, "c");
    // Bookkeeping after the last change: the previous version stays before "c".
    DocChange settings =
        write(*one.store, [](DocumentWriter& w) { w.set_in_section("settings", "lastBackupAt", "heute"); });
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

bool leaves_temporary_files(const std::filesystem::path& dir) {
    for (const auto& [name, bytes] : files_in(dir))
        if (name.find(".tmp-") != std::string::npos || name.find(".prev-") != std::string::npos) return true;
    return false;
}

// Writes made while a compaction runs go on into the journal in their order; the switch
// carries them into the new journal, and the previous version is the state before the
// last of them that keeps one.
TEST(StoreJournal, WritesDuringACompactionKeepTheirOrderAndSurviveTheSwitch) {
    testing::TempDir dir;
    Opened one = compacting_store_of_two_servers(dir.path(), 2);
    ASSERT_TRUE(one.store->start_compaction());
    EXPECT_FALSE(one.store->start_compaction()) << "a second compaction beside the first";
    add_server(*one.store, "c");
    rename_server(*one.store, 0, "a umbenannt");
    add_server(*one.store, "d", StoreFiles::Keep::Nothing);
    one.store->finish_compaction();
    EXPECT_FALSE(one.store->compaction_running());
    const Json written = one.store->doc();
    // A lock waits for the files the switch replaced to go; an unlock would remove them.
    one.store->lock();
    EXPECT_FALSE(leaves_temporary_files(dir.path()));
    // The new journal holds just the three writes made meanwhile, and counts them.
    const std::string journal = bytes_of(dir.path() / "vault.journal");
    auto cipher = make_age_store_cipher();
    EXPECT_EQ(frame_starts(journal, *cipher, dir.path()).size(), 4u);
    EXPECT_EQ(journal_frames_recorded(secure::as_bytes(journal), *read_journal_header(secure::as_bytes(journal))), 3u);

    Opened two(dir.path());
    two.store->unlock(kPass);
    EXPECT_EQ(two.store->doc(), written);
    EXPECT_EQ(two.store->revision(), 5);
    EXPECT_EQ(server_ids(two.store->doc()), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Before the rename, the last write that keeps one.
    Json previous = two.store->open_previous(kPass);
    EXPECT_EQ(server_ids(previous), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(previous.at("servers")[0].at("name"), "Server a");
    // And on: the next write follows the carried ones, the next compaction folds them.
    add_server(*two.store, "e");
    two.store->compact();
    Opened three(dir.path());
    three.store->unlock(kPass);
    EXPECT_EQ(server_ids(three.store->doc()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(server_ids(three.store->open_previous(kPass)), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// What overtakes a compaction under way drops it, files and all: a whole file written
// meanwhile, a lock, a lock from another thread, another process's compaction.
TEST(StoreJournal, ACompactionOvertakenOrLockedIsDroppedAndLosesNothing) {
    struct Case {
        const char* what;
        std::function<void(Store& mine, Store& other)> meanwhile;
        bool locked;
    };
    const Case cases[] = {
        {"a write of the whole document",
         [](Store& mine, Store&) {
             add_record(mine, Json{{"id", "w"}, {"name", "ganz"}});
             mine.commit({});
         },
         false},
        {"another process's compaction",
         [](Store&, Store& other) {
             // Under the files' lock, as every process changes the files.
             auto guard = other.files().lock();
             other.refresh();
             add_server(other, "w");
             other.compact();
         },
         false},
        {"a lock", [](Store& mine, Store&) { mine.lock(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        Opened one(dir.path()), two(dir.path());
        one.store->create(kPass);
        add_server(*one.store, "a");
        two.store->unlock(kPass);
        ASSERT_TRUE(one.store->start_compaction());
        c.meanwhile(*one.store, *two.store);
        if (!c.locked) {
            one.store->refresh();
            one.store->finish_compaction();
        }
        EXPECT_FALSE(one.store->compaction_running());
        const Json mine = one.store->doc();
        // Each lock waits for the files its own switch replaced to go.
        one.store->lock();
        two.store->lock();
        EXPECT_FALSE(leaves_temporary_files(dir.path()));
        Opened three(dir.path());
        three.store->unlock(kPass);
        EXPECT_EQ(server_ids(three.store->doc()),
                  c.locked ? std::vector<std::string>{"a"} : (std::vector<std::string>{"a", "w"}));
        if (!c.locked) {
            EXPECT_EQ(three.store->doc(), mine);
        }
    }
    // A lock from another thread stops the compaction's session: nothing is switched (what
    // it staged before the lock, if it came that far, is the same previous version).
    testing::TempDir dir;
    Opened one(dir.path());
    one.store->create(kPass);
    add_server(*one.store, "a");
    auto current = [&] {
        auto files = files_in(dir.path());
        return std::pair(files["vault.age"], files["vault.journal"]);
    };
    const auto before = current();
    const Json previous_before = one.store->open_previous(kPass);
    ASSERT_TRUE(one.store->start_compaction(one.store->session_token()));
    std::thread([&] { one.store->lock_at_once(); }).join();
    try {
        one.store->finish_compaction(one.store->session_token());
        ADD_FAILURE() << "switched over after the lock";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreErrorKind::Locked);
    }
    one.store->lock();
    EXPECT_EQ(current(), before);
    EXPECT_FALSE(leaves_temporary_files(dir.path()));
    Opened two(dir.path());
    two.store->unlock(kPass);
    EXPECT_EQ(server_ids(two.store->doc()), std::vector<std::string>{"a"});
    EXPECT_EQ(two.store->open_previous(kPass), previous_before);
}

// The compaction's thread takes a moment; the crash tests wait for it hundreds of times.
bool compaction_ready_soon(Store& store) {
    return test::wait_until(
        test::deadline_in(std::chrono::seconds(30)), [&] { return store.compaction_ready(); },
        std::chrono::microseconds(200));
}

void wait_until_ready(Store& store) { ASSERT_TRUE(compaction_ready_soon(store)); }

// The new journal a compaction stages beside the file is read only beside a file that
// names it, so opening the store removes it (here a refused change reads the file back):
// the switch then writes it again, with the records written since the snapshot.
TEST(StoreJournal, AStagedJournalRemovedBeneathIsWrittenAgainAtTheSwitch) {
    testing::TempDir dir;
    Opened one(dir.path());
    one.store->create(kPass);
    add_server(*one.store, "a");
    ASSERT_TRUE(one.store->start_compaction());
    wait_until_ready(*one.store);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "vault.journal.next"));
    one.store->rollback();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.journal.next"));
    add_server(*one.store, "b");
    one.store->finish_compaction();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.journal.next"));
    const std::string journal = bytes_of(dir.path() / "vault.journal");
    EXPECT_EQ(journal_frames_recorded(secure::as_bytes(journal), *read_journal_header(secure::as_bytes(journal))), 1u);
    Opened two(dir.path());
    two.store->unlock(kPass);
    EXPECT_EQ(server_ids(two.store->doc()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(server_ids(two.store->open_previous(kPass)), std::vector<std::string>{"a"});
}

// Another process that writes while this one compacts: its records are carried over too,
// and each sees the other's state.
TEST(StoreJournal, AnotherProcessWritingDuringACompactionIsCarriedOver) {
    testing::TempDir dir;
    Opened one(dir.path()), two(dir.path());
    one.store->create(kPass);
    two.store->unlock(kPass);
    add_server(*one.store, "a");
    ASSERT_TRUE(one.store->start_compaction());
    ASSERT_TRUE(two.store->refresh());
    add_server(*two.store, "b");
    ASSERT_TRUE(one.store->refresh());  // as every request does under the files' lock
    add_server(*one.store, "c");
    ASSERT_TRUE(two.store->refresh());
    one.store->finish_compaction();
    EXPECT_TRUE(two.store->refresh());
    add_server(*two.store, "d");
    EXPECT_TRUE(one.store->refresh());
    EXPECT_EQ(one.store->doc(), two.store->doc());
    EXPECT_EQ(server_ids(one.store->doc()), (std::vector<std::string>{"a", "b", "c", "d"}));
    Opened three(dir.path());
    three.store->unlock(kPass);
    EXPECT_EQ(three.store->doc(), one.store->doc());
}

// How a compaction runs between writes: whole in front of the next write, or beside the
// writes that follow its start (switched over once one of them finds it done).
struct CompactionWay {
    const char* name;
    std::function<void(Store&)> after_write;
};
const CompactionWay kCompactionWays[] = {
    {"in front of the next write",
     [](Store& store) {
         if (store.compaction_due()) store.compact();
     }},
    {"beside the next writes",
     [](Store& store) {
         if (store.compaction_running()) {
             if (store.compaction_ready()) store.finish_compaction();
         } else if (store.compaction_due()) {
             store.start_compaction();
         }
     }},
    {"beside the next write, waited for",
     [](Store& store) {
         if (store.compaction_running()) store.finish_compaction();
         else if (store.compaction_due()) store.start_compaction();
     }},
    // As the backend switches: its thread has done its part, files staged and synced.
    {"beside the next write, once its part is done",
     [](Store& store) {
         if (store.compaction_running()) {
             compaction_ready_soon(store);
             store.finish_compaction();
         } else if (store.compaction_due()) {
             store.start_compaction();
         }
     }},
};

// A child process writes, compacts and writes again, and ends abruptly before its n-th
// step that changes the folder, for every n. Each write it confirmed (reported through
// a pipe once commit returned) is there afterwards, and the store holds the writes in
// order up to some point: never a later one without an earlier one.
TEST(StoreJournal, ACrashAtEveryStepKeepsEveryConfirmedWrite) {
    for (const auto& way : kCompactionWays) {
        SCOPED_TRACE(way.name);
        auto cipher = make_age_store_cipher();
        const std::vector<std::string> order{"a", "b", "c", "d", "e", "f", "g"};
        bool completed = false;
        for (int cut = 1; !completed && cut < 300; ++cut) {
            testing::TempDir dir;
            {
                Store store(StoreFiles(dir.path()), *cipher, fast());
                store.create(kPass);
            }
            const test::ForkedResult run = test::run_forked([&](int report) -> int {
                // Steps come from the compaction's thread as well.
                std::atomic<int> steps = 0;
                std::atomic<bool> armed = false;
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
                        if (::write(report, id.data(), 1) != 1) ::_exit(3);
                        way.after_write(store);
                    }
                    store.finish_compaction();
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(1);
            });
            const std::string& confirmed = run.reported;
            ASSERT_TRUE(WIFEXITED(run.status));
            ASSERT_NE(WEXITSTATUS(run.status), 2) << "cut " << cut;
            completed = WEXITSTATUS(run.status) == 1;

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
    add_record(*one.store, Json{{"id", "a"}, {"name", "aaaa"}});
    one.store->commit({});
    two.store->unlock(kPass);

    const auto file = dir.path() / "vault.age";
    const auto kept = dir.path() / "kept-inode";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_EQ(::link(file.c_str(), kept.c_str()), 0);
    write(*one.store, [](DocumentWriter& w) { (*w.change_record("servers", "a"))["name"] = "bbbb"; });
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

// Stores written before the whole file named its journal and before lengths were tagged
// open as they are, without a journal too, and are appended to in their format; the
// first whole file brings both.
TEST(StoreJournal, AStoreOfEarlierVersionsOpensAndIsBoundAtItsFirstWholeFile) {
    testing::TempDir dir;
    StoreOptions options = fast();
    options.compact_records = 4;
    journal_of_two_servers(dir.path());
    write_as_earlier_versions(dir.path());
    {
        Opened two(dir.path(), options);
        two.store->unlock(kPass);
        EXPECT_EQ(server_ids(two.store->doc()), (std::vector<std::string>{"a", "b"}));
        add_server(*two.store, "c");
        EXPECT_EQ(bytes_of(dir.path() / "vault.journal").substr(0, 4), "TRJ1");
    }
    {
        // Damage to a length before the last record is still told from a cut-off write.
        std::string journal = bytes_of(dir.path() / "vault.journal");
        std::string damaged = journal;
        damaged[kJournalHeaderSize + 2] ^= 0x01;
        write_bytes(dir.path() / "vault.journal", damaged);
        expect_refused(dir.path(), kJournalDamagedText, "untagged length");
        write_bytes(dir.path() / "vault.journal", journal);
    }
    {
        Opened three(dir.path(), options);
        three.store->unlock(kPass);
        EXPECT_EQ(server_ids(three.store->doc()), (std::vector<std::string>{"a", "b", "c"}));
        add_server(*three.store, "d");
        ASSERT_TRUE(three.store->compaction_due());
        three.store->compact();
        EXPECT_EQ(bytes_of(dir.path() / "vault.journal").substr(0, 4), "TRJ2");
        EXPECT_EQ(server_ids(three.store->open_previous(kPass)), (std::vector<std::string>{"a", "b", "c"}));
    }
    // From then on the file names its journal.
    std::filesystem::remove(dir.path() / "vault.journal");
    expect_refused(dir.path(), kJournalMissingText, "after the first whole file");

    // Without any journal, as the earliest versions left it.
    testing::TempDir bare;
    journal_of_two_servers(bare.path());
    write_as_earlier_versions(bare.path());
    std::filesystem::remove(bare.path() / "vault.journal");
    Opened four(bare.path());
    four.store->unlock(kPass);
    EXPECT_EQ(server_ids(four.store->doc()), std::vector<std::string>{});
    add_server(*four.store, "e");
    Opened five(bare.path());
    five.store->unlock(kPass);
    EXPECT_EQ(server_ids(five.store->doc()), std::vector<std::string>{"e"});
}

// A damaged length must never pass for a cut-off last write: every bit of every length
// field, of the records before the last and of the last one, refuses the store.
TEST(StoreJournal, ADamagedLengthRefusesTheStoreAndChangesNothing) {
    testing::TempDir dir;
    journal_of_two_servers(dir.path());
    {
        Opened one(dir.path());
        one.store->unlock(kPass);
        add_server(*one.store, "c");
    }
    auto cipher = make_age_store_cipher();
    const auto path = dir.path() / "vault.journal";
    const std::string journal = bytes_of(path);
    const auto starts = frame_starts(journal, *cipher, dir.path());
    ASSERT_EQ(starts.size(), 4u);
    ASSERT_EQ(starts.back(), journal.size());
    for (std::size_t record = 0; record < 3; ++record) {
        for (std::size_t byte = 0; byte < 4; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string damaged = journal;
                damaged[starts[record] + byte] = static_cast<char>(damaged[starts[record] + byte] ^ (1 << bit));
                write_bytes(path, damaged);
                expect_refused(dir.path(), kJournalDamagedText,
                               "record " + std::to_string(record) + " byte " + std::to_string(byte) + " bit " +
                                   std::to_string(bit));
            }
        }
    }
    // A bit of the last record's content, with no sign of a block that never reached the disk.
    std::string damaged = journal;
    damaged[starts[2] + 40] ^= 0x04;
    write_bytes(path, damaged);
    expect_refused(dir.path(), kJournalDamagedText, "last record's content");
    write_bytes(path, journal);
    Opened again(dir.path());
    again.store->unlock(kPass);
    EXPECT_EQ(server_ids(again.store->doc()), (std::vector<std::string>{"a", "b", "c"}));
}

// Another process that already read the records sees the damage when it reads on, and
// a journal that lost records it read.
TEST(StoreJournal, ARunningStoreRefusesDamageWhenItReadsOn) {
    testing::TempDir dir;
    Opened one(dir.path()), two(dir.path());
    one.store->create(kPass);
    two.store->unlock(kPass);
    add_server(*one.store, "a");
    ASSERT_TRUE(two.store->refresh());
    add_server(*one.store, "b");
    add_server(*one.store, "c");
    auto cipher = make_age_store_cipher();
    const auto path = dir.path() / "vault.journal";
    const std::string journal = bytes_of(path);
    const auto starts = frame_starts(journal, *cipher, dir.path());
    std::string damaged = journal;
    damaged[starts[1] + 2] ^= 0x01;  // the length of "b", which two has not read yet
    write_bytes(path, damaged);
    EXPECT_THROW(two.store->refresh(), StoreError);
    EXPECT_EQ(bytes_of(path), damaged);

    Opened three(dir.path());
    write_bytes(path, journal);
    three.store->unlock(kPass);
    write_bytes(path, journal.substr(0, starts[1]));  // "b" and "c" cut away under it
    try {
        three.store->refresh();
        ADD_FAILURE() << "a journal that lost records was read";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), kJournalDamagedText);
    }
}

// The whole file names its journal: without it, or with another, every write since the
// file was made would be lost.
TEST(StoreJournal, AMissingOrForeignJournalRefusesTheStore) {
    testing::TempDir dir;
    Opened one = compacting_store_of_two_servers(dir.path(), 2);
    const std::string older = bytes_of(dir.path() / "vault.journal");
    one.store->compact();
    add_server(*one.store, "c");
    add_server(*one.store, "d");
    const std::string journal = bytes_of(dir.path() / "vault.journal");

    std::filesystem::remove(dir.path() / "vault.journal");
    expect_refused(dir.path(), kJournalMissingText, "missing");
    EXPECT_NE(std::string(kJournalMissingText).find("vault.journal"), std::string::npos);
    write_bytes(dir.path() / "vault.journal", older);
    expect_refused(dir.path(), kJournalForeignText, "older journal beside a newer file");
    EXPECT_NE(std::string(kJournalForeignText).find("vault.journal"), std::string::npos);
    testing::TempDir other;
    journal_of_two_servers(other.path());
    write_bytes(dir.path() / "vault.journal", bytes_of(other.path() / "vault.journal"));
    expect_refused(dir.path(), kJournalForeignText, "another store's journal");

    // Its own journal cut back: to its header, the records of two writes gone, is damage;
    // without its last record it is the shape a power loss may leave, and is reported.
    auto cipher = make_age_store_cipher();
    const auto starts = frame_starts(journal, *cipher, dir.path());
    write_bytes(dir.path() / "vault.journal", journal.substr(0, starts[0]));
    expect_refused(dir.path(), kJournalDamagedText, "cut to its header");
    write_bytes(dir.path() / "vault.journal", journal.substr(0, starts[1]));
    {
        Opened two(dir.path());
        two.store->unlock(kPass);
        EXPECT_EQ(server_ids(two.store->doc()), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(two.store->take_journal_notice(), kJournalTornText);
    }
    write_bytes(dir.path() / "vault.journal", journal);
    Opened three(dir.path());
    three.store->unlock(kPass);
    EXPECT_EQ(server_ids(three.store->doc()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Zero bytes after the last whole record are the shape a power loss leaves when the
// file's size reached the disk before its data: a cut-off write, dropped and reported.
TEST(StoreJournal, AZeroFilledTailIsACutOffWrite) {
    testing::TempDir dir;
    journal_of_two_servers(dir.path());
    auto cipher = make_age_store_cipher();
    const auto path = dir.path() / "vault.journal";
    const std::string journal = bytes_of(path);
    const auto starts = frame_starts(journal, *cipher, dir.path());
    const std::size_t last = starts[1], frame = journal.size() - last;
    // Blocks are written whole or not at all: the sectors of the last frame from the
    // first one that begins inside it.
    const std::size_t sector = std::min((last / 512 + 1) * 512, journal.size() - 1);
    struct Case {
        std::string name, bytes;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"one zero byte", journal + std::string(1, '\0'), {"a", "b"}},
        {"shorter than a length", journal + std::string(11, '\0'), {"a", "b"}},
        {"a zero length", journal + std::string(12, '\0'), {"a", "b"}},
        {"a frame of zeros", journal + std::string(frame, '\0'), {"a", "b"}},
        {"several sectors", journal + std::string(5000, '\0'), {"a", "b"}},
        {"the last frame all zeros", journal.substr(0, last) + std::string(frame, '\0'), {"a"}},
        {"the last frame's later sectors",
         journal.substr(0, sector) + std::string(journal.size() - sector, '\0'),
         {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.bytes);
        Opened two(dir.path());
        two.store->unlock(kPass);
        EXPECT_EQ(server_ids(two.store->doc()), c.kept) << c.name;
        EXPECT_EQ(two.store->take_journal_notice(), kJournalTornText) << c.name;
        add_server(*two.store, "z");
        Opened three(dir.path());
        three.store->unlock(kPass);
        auto kept = c.kept;
        kept.push_back("z");
        EXPECT_EQ(server_ids(three.store->doc()), kept) << c.name;
        write_bytes(path, journal);
    }
    // Zeros before a whole record are damage, not a cut-off write.
    std::string zeroed = journal;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(starts[0]),
              zeroed.begin() + static_cast<std::ptrdiff_t>(starts[1]), '\0');
    write_bytes(path, zeroed);
    expect_refused(dir.path(), kJournalDamagedText, "zeros before the last record");
}

// A compaction that fails at any step (a full disk) and is tried again keeps the real
// previous version, and every write, also one made while it ran.
TEST(StoreJournal, ACompactionRetriedAfterAFailureKeepsThePreviousVersion) {
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "with a write beside it" : "alone");
        const std::vector<std::string> all =
            beside ? std::vector<std::string>{"a", "b", "x", "c"} : std::vector<std::string>{"a", "b", "c"};
        auto cipher = make_age_store_cipher();
        bool completed = false;
        for (int fail_at = 1; !completed && fail_at < 50; ++fail_at) {
            testing::TempDir dir;
            std::atomic<int> steps = 0;
            std::atomic<bool> armed = false;
            StoreFiles files(dir.path());
            files.set_step_hook([&] {
                if (armed && ++steps == fail_at) throw StoreError(StoreErrorKind::DiskFull, kDiskFullText);
            });
            StoreOptions options = fast();
            options.compact_records = 2;
            Store store(std::move(files), *cipher, options);
            store.create(kPass);
            add_server(store, "a");
            add_server(store, "b");
            armed = true;
            try {
                if (beside) {
                    store.start_compaction();
                    // Only the compaction's steps fail: the write itself is not what is tested.
                    armed = false;
                    add_server(store, "x", StoreFiles::Keep::Nothing);
                    armed = true;
                }
                store.compact();
                completed = true;
            } catch (const StoreError& e) {
                EXPECT_EQ(e.kind(), StoreErrorKind::DiskFull) << "step " << fail_at;
            }
            armed = false;
            // As the backend goes on: read what is on disk, compact when due, write.
            store.refresh();
            if (store.compaction_due()) store.compact();
            add_server(store, "c", StoreFiles::Keep::Nothing);
            store.lock();
            for (const auto& [name, bytes] : files_in(dir.path()))
                EXPECT_EQ(name.find(".tmp-"), std::string::npos)
                    << "step " << fail_at << ": " << name << " left behind";
            Opened again(dir.path());
            again.store->unlock(kPass);
            EXPECT_EQ(server_ids(again.store->doc()), all) << "step " << fail_at;
            EXPECT_EQ(server_ids(again.store->open_previous(kPass)), std::vector<std::string>{"a"})
                << "step " << fail_at;
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "vault.journal.next")) << "step " << fail_at;
        }
        EXPECT_TRUE(completed);
    }
}

// A record that claims to follow the last revision there is, and an append to a journal
// that changed beneath the store, fail loudly instead of counting on or cutting.
TEST(StoreJournal, ARevisionAtTheEndOfItsRangeAndAJournalChangedBeneathAreRefused) {
    testing::TempDir dir;
    journal_of_two_servers(dir.path());
    auto cipher = make_age_store_cipher();
    const auto path = dir.path() / "vault.journal";
    const std::string journal = bytes_of(path);
    {
        const auto key = store_key(dir.path(), *cipher);
        auto header = read_journal_header(secure::as_bytes(journal));
        const std::string record =
            R"({"follows":9223372036854775807,"keep":false,"ops":[],"revision":-9223372036854775808})";
        std::vector<std::uint8_t> framed(journal.begin(), journal.end());
        append_journal_frame(framed, cipher->seal(secure::as_bytes(record), key.view()), *header,
                             journal_mac_key(key.view()));
        write_bytes(path, std::string(framed.begin(), framed.end()));
        expect_refused(dir.path(), kJournalDamagedText, "follows the last revision");
        write_bytes(path, journal);
    }
    Opened one(dir.path());
    one.store->unlock(kPass);
    const std::string beneath = journal + "fremd";
    write_bytes(path, beneath);
    try {
        add_server(*one.store, "c");
        ADD_FAILURE() << "appended behind bytes it never read";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), kChangedBeneathText);
    }
    // Reading the store back after the refused write sees the bytes as a cut-off write, and says so.
    EXPECT_EQ(one.store->take_journal_notice(), kJournalTornText);
    EXPECT_EQ(server_ids(one.store->doc()), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace trelvik::backend
