#pragma once
// The encrypted store: "vault.key" holds the store key wrapped with the master
// passphrase, "vault.age" the document sealed to the store key as of one revision, and
// "vault.journal" every write since then, one sealed record each (journal.hpp): a
// write appends and syncs one record of what it changed, opening reads the file and
// replays the journal, and compaction folds the journal into a new whole file once it
// has grown: from a snapshot of the record texts, sealed and written on a thread of its
// own while writes go on appending to the journal, then switched over between requests,
// the records written meanwhile carried into the new journal. While unlocked the store key, the document and its
// text (record_cache.hpp) live in wiped memory; locking releases them.
// Whatever changes the files runs under the files' lock (StoreFiles::lock), as every
// process does: the compaction's thread stages its files under that lock as well.
// A change of passphrase also replaces the store key: a copy of the old key file, kept
// anywhere, together with the old passphrase opens nothing written afterwards.
//
// A lock may come from any thread while the worker is inside a method: it hands out a
// new session token at once, then stops the old one and wipes the store key under the
// key's mutex. Every
// step that makes a session or a write current (installing the key at unlock and
// create, the rename of a commit, the key file of a passphrase change) checks the
// caller's token under that same mutex, so it either happened before the lock or not
// at all. The document itself belongs to the worker, which releases it with lock().
#include <atomic>
#include <optional>
#include <utility>
#include <vector>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <memory>

#include "backend/json.hpp"
#include "backend/store/compaction.hpp"
#include "backend/store/document_writer.hpp"
#include "backend/store/journal.hpp"
#include "backend/store/record_cache.hpp"
#include "backend/store/store_cipher.hpp"
#include "backend/store/store_files.hpp"
#include "backend/test_hooks.hpp"

namespace trelvik::backend {

struct StoreOptions {
    int scrypt_log_n = 18;      // work factor for a new or changed passphrase
    int max_scrypt_log_n = 22;  // highest work factor an existing key file may ask for
    // Largest text of the state the application reads ("snapshot", "unlock"); a commit
    // that would make it larger is refused, since the state could then never be read.
    std::size_t max_state_bytes = SIZE_MAX;
    // The journal is folded into a new whole file once it holds this many bytes or records.
    std::uint64_t compact_bytes = 8u << 20;
    std::size_t compact_records = 1000;
    // After every commit, the texts kept per record are compared with a fresh
    // serialisation of the document, and a difference ends the program (a write that
    // changed a record without naming it). On wherever the code is built for tests or
    // debugging, in the program and in-process alike; benchmarks turn it off.
    bool check_record_texts = checking_build();
};

class Store {
public:
    static constexpr std::string_view kKeyFile = "vault.key";
    static constexpr std::string_view kDocumentFile = "vault.age";
    // The document sealed to the new store key while a change of passphrase runs.
    static constexpr std::string_view kNextDocumentFile = "vault.age.next";
    // After a restore: the key file of the store it replaced, whose last document is
    // kept as "vault.age.previous", so that the replaced store still opens with its own
    // passphrase until the next change of the restored one.
    static constexpr std::string_view kReplacedKeyFile = "vault.key.replaced";
    static constexpr std::string_view kJournalFile = "vault.journal";
    // The new, empty journal of a whole file being put in place: written before the file
    // that names it and moved to kJournalFile right after, so that the file never stands
    // without its journal (an unlock after a cut finishes the move).
    static constexpr std::string_view kNextJournalFile = "vault.journal.next";
    // The journal folded by the last compaction that moved the previous version: the
    // previous version is "vault.age.previous" with its records up to the last one that
    // keeps a previous version.
    static constexpr std::string_view kPreviousJournalFile = "vault.journal.previous";
    // After a restore: the journal of the replaced store, which belongs to its kept document.
    static constexpr std::string_view kReplacedJournalFile = "vault.journal.replaced";

    Store(StoreFiles files, StoreCipher& cipher, StoreOptions options);

    const StoreFiles& files() const noexcept { return files_; }
    bool exists() const;
    // Any thread.
    bool unlocked() const noexcept { return open_.load(); }

    // Both throw StoreError and leave the disk as it was on failure; StoreError(Locked)
    // when `stop` was stopped by a lock before the store could open.
    void create(std::string_view passphrase, std::stop_token stop = {});
    void unlock(std::string_view passphrase, std::stop_token stop = {});
    // Worker: locks and releases the document.
    void lock() noexcept;
    // Any thread: ends the session at once (key wiped, session token stopped); waits at
    // most for a seal, an open or a file switch already under way. True when the store
    // was unlocked. The worker releases the document with lock() when it is free.
    bool lock_at_once() noexcept { return end_session(begin_lock()); }
    // The same in two steps, so that the caller can report the lock in between:
    // begin_lock() makes the next session's token the one handed out (requests that
    // arrive from then on belong to it) and returns the old session; end_session() stops
    // it and wipes the key when that session put it in place.
    std::stop_source begin_lock() noexcept;
    bool end_session(std::stop_source old) noexcept;
    // Any thread: the token that the next lock stops. Work on behalf of a request takes
    // it when the request arrives.
    std::stop_token session_token() const;
    // Any thread: true while unlocked and the key file is no longer the one the store
    // opened with (another process changed the passphrase).
    bool key_file_replaced() const;

    const Json& doc() const noexcept { return doc_; }
    // The only way to change the document: its named writes, which add what they change
    // to `change` for the next commit to write.
    DocumentWriter writer(DocChange& change, IdIndex& ids) noexcept { return DocumentWriter(doc_, change, ids); }
    std::int64_t revision() const { return document_revision_; }
    // Length of the document's text when last read or written.
    std::size_t text_size() const noexcept { return last_text_size_; }

    // Writes the document as the next revision, with the given records marked as
    // changed in it. On failure the document in memory returns to the state on disk
    // and the StoreError is rethrown.
    // StoreError(Locked), with nothing written, when `stop` was stopped first.
    // With Keep::Nothing the replaced file is not kept as the previous version: for
    // bookkeeping (the time of the last backup) that must not push out the state the
    // user may want back.
    // `change` names what changed besides the records' revisions (DocChange); only that
    // is written, as one journal record. Without it the whole document is written.
    void commit(std::span<const std::string> touched, DocChange change, std::stop_token stop = {},
                StoreFiles::Keep keep = StoreFiles::Keep::Previous);
    void commit(std::span<const std::string> touched, std::stop_token stop = {},
                StoreFiles::Keep keep = StoreFiles::Keep::Previous) {
        commit(touched, DocChange{.everything = true}, std::move(stop), keep);
    }
    // True when the journal has grown enough to be folded into a new whole file.
    bool compaction_due() const noexcept;
    // Worker, under the files' lock: takes a snapshot of the document's text and starts
    // writing it as the new whole file on a thread of its own. False when there is nothing
    // to fold or a compaction is under way.
    bool start_compaction(std::stop_token stop = {});
    bool compaction_running() const noexcept { return compaction_ != nullptr; }
    // True once the compaction under way has done its part.
    bool compaction_ready() const { return compaction_ && compaction_->done(); }
    // Worker, under the files' lock: waits for the compaction under way, then puts its file
    // in place with a new journal holding the records written since its snapshot. A
    // compaction overtaken by a whole file written meanwhile (here or by another process)
    // is dropped. Throws StoreError; on failure the file and the journal stay as they were.
    void finish_compaction(std::stop_token stop = {});
    // Both in one: folds the journal into a new whole file; the caller holds the files' lock.
    void compact(std::stop_token stop = {});
    // The state the application reads, from the texts kept per record (see
    // write_workspace_state), appended to `out`.
    void write_state(JsonText& out, const Json& context) const;
    // The report of a journal record dropped because its write was cut off; empty when
    // there was none since the last call.
    std::string take_journal_notice() { return std::exchange(journal_notice_, std::string()); }
    // Returns the document in memory to the state on disk (after a refused change).
    void rollback();
    // Re-reads the document when another process replaced it; true when it did. Throws
    // StoreError(KeyChanged) when another process changed the passphrase: the caller locks.
    bool refresh();
    // Replaces the store key and wraps it with the new passphrase; throws
    // StoreError(WrongPassphrase) when current is wrong. Once it returns, neither the old
    // passphrase nor the old store key opens any file of the store; a crash at any point
    // leaves a store that opens with the old or the new passphrase.
    // A lock before the new key file is in place leaves the store as it was.
    void change_passphrase(std::string_view current, std::string_view next, std::stop_token stop = {});

    // Worker: replaces the whole store (locked or not) by doc under a new store key and
    // the new passphrase; the replaced store's document and key file stay as the
    // previous version. The store is locked afterwards; on failure an open store stays
    // open. A crash at any point leaves a store that opens with the old or the new
    // passphrase. Throws StoreError.
    void restore(const Json& doc, std::string_view passphrase);
    // The previous version of the document ("vault.age.previous"), opened with the
    // passphrase that was in force for it. Throws StoreError (Missing, WrongPassphrase,
    // Damaged). Changes nothing on disk; any thread that is not holding the files' lock.
    Json open_previous(std::string_view passphrase) const;

private:
    // Runs f(store key) under the key's mutex; StoreError(Locked) when there is no key.
    template <class F>
    decltype(auto) with_key(F&& f) const;
    // Worker: wipes the key and the document without touching the session token.
    void release() noexcept;
    // Under key_mutex_: StoreError(Locked) when the lock came first.
    static void check_not_stopped(const std::stop_token& stop);

    // Reads the named whole file, then (for the current file) replays the journal that it
    // names. Returns the file's binding to its journal.
    JournalBinding load_document(std::string_view name);
    // Puts the whole file `sealed` (bound to the journal `name`) in place as the current
    // one with its new, empty journal.
    void place_whole(std::span<const std::uint8_t> sealed, StoreFiles::Keep keep, const StoreFiles::SwitchGuard& guard,
                     const JournalName& name);
    // Writes the whole document from the record texts; `previous_text`, when given, is
    // written as the previous version first.
    void write_whole(StoreFiles::Keep keep, const std::stop_token& stop, bool previous_from_cache);
    std::span<const std::uint8_t> seal_text(const JsonText& text, std::string_view key);
    void check_record_texts() const;
    void check_state_size(std::size_t text_size, const Json& doc) const;
    // Which records of a journal make up a document: all, or those before the last one
    // that keeps a previous version (without one: nullopt, or all).
    enum class Upto { All, LastKeep, LastKeepOrAll };
    // The document from a whole file and its journal.
    std::optional<Json> previous_from(const secure::SecureBytes& sealed,
                                      const std::optional<secure::SecureBytes>& journal, std::string_view key,
                                      Upto upto) const;
    // Opens the document under key_, finishing or dropping a change of passphrase that a
    // crash cut off.
    void open_document();
    // `journal`: the journal that the new document names.
    void finish_key_change(const JournalBinding& journal);

    StoreFiles files_;
    StoreCipher& cipher_;
    StoreOptions options_;
    std::atomic<bool> open_{false};
    // key_, key_stamp_ and key_session_ are shared with a lock and key_file_replaced().
    mutable std::mutex key_mutex_;
    secure::SecureString key_;
    FileStamp key_stamp_;
    std::stop_token key_session_;  // the session that put the key in place
    mutable std::mutex session_mutex_;
    std::stop_source session_;
    Json doc_;
    std::int64_t document_revision_ = 0;
    FileStamp doc_stamp_;
    std::size_t last_text_size_ = 0;
    RecordCache cache_;
    // The journal as last read or written: its header (none while there is no journal
    // file or it is not known yet), the end of its last record, the records after the
    // whole file's revision, and whether one of them keeps the state before it as the
    // previous version.
    std::optional<JournalHeader> journal_;
    std::uint64_t journal_end_ = 0;
    std::uint64_t journal_frames_ = 0;  // all frames of the journal, also those the file holds
    std::size_t journal_records_ = 0;
    bool journal_keeps_ = false;
    std::string journal_notice_;
    // Reused from write to write: the whole document's text (wiped after each use, its
    // reserve untouched) and the sealed bytes (which hold no secret in the clear).
    JsonText text_buffer_;
    std::vector<std::uint8_t> sealed_buffer_;
    // Last: a compaction under way uses the files and the cipher, and goes first.
    std::unique_ptr<Compaction> compaction_;
    // Removes the files a compaction replaced, after the switch and beside the worker.
    std::jthread dropping_;
};

}  // namespace trelvik::backend
