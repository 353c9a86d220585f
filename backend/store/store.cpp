#include "backend/store/store.hpp"

#include <cstdio>
#include <malloc.h>
#include <cstdlib>
#include <future>
#include <optional>
#include <system_error>
#include <utility>

#include "backend/store/document.hpp"
#include "backend/store/document_text.hpp"
#include "backend/store/store_error.hpp"

namespace trelvik::backend {

namespace {

// A whole file was written: the journal starts afresh under the name the file gives it.
void write_empty_journal(const StoreFiles& files, const JournalName& name) {
    files.replace(Store::kJournalFile, journal_header(name), StoreFiles::Keep::Nothing);
}

[[noreturn]] void journal_damaged() { throw StoreError(StoreErrorKind::Damaged, kJournalDamagedText); }

// The text of a document that is not the open one (a new store, a restore) for a whole
// file, bound to its journal; a binding the document
// brought along (a restored backup) is not the one that counts.
JsonText bound_text(Json doc, const JournalName& name) {
    take_journal_binding(doc);
    JsonText text;
    dump_into(doc, text);
    bind_journal(text, name);
    return text;
}

// The records of a journal that follow a document at `revision`, opened and checked:
// in order, each following the one before. Throws StoreError(Damaged) with the
// journal's text when one does not hold. `torn` reports a cut-off last record.
struct OpenedJournal {
    std::vector<Json> records;
    std::size_t end = 0;
    std::size_t frames = 0;  // read from `from` on, those the document holds too
    bool torn = false;
};
// The same in two steps: every record opened (only the key is needed, so this runs
// beside the parse of the document), then those that follow the document's revision.
OpenedJournal open_frames(std::span<const std::uint8_t> bytes, std::size_t from, const JournalHeader& journal,
                          std::string_view store_key, StoreCipher& cipher) {
    const JournalMacKey mac_key = journal_mac_key(store_key);
    JournalScan scan = scan_journal(bytes, from, journal, mac_key);
    if (scan.damaged) journal_damaged();
    OpenedJournal opened;
    opened.end = scan.good_end;
    opened.frames = scan.sealed.size();
    opened.torn = scan.torn;
    std::vector<secure::SecureBytes> plaintexts;
    try {
        plaintexts = cipher.open_all(scan.sealed, store_key);
    } catch (const StoreError&) {
        journal_damaged();
    }
    opened.records.reserve(plaintexts.size());
    for (auto& plaintext : plaintexts) {
        opened.records.push_back(Json::parse(plaintext.begin(), plaintext.end(), nullptr, false));
        plaintext = secure::SecureBytes();
    }
    return opened;
}

OpenedJournal following(OpenedJournal opened, std::int64_t revision) {
    std::vector<Json> records;
    for (auto& record : opened.records) {
        auto header = read_journal_record(record);
        if (!header) journal_damaged();
        // Records the whole file already holds (a compaction cut off before the journal
        // was renewed) are passed over; the rest must follow on without a gap.
        if (header->revision <= revision) continue;
        if (header->follows != revision) journal_damaged();
        revision = header->revision;
        records.push_back(std::move(record));
    }
    opened.records = std::move(records);
    return opened;
}

OpenedJournal open_journal(std::span<const std::uint8_t> bytes, std::size_t from, std::int64_t revision,
                           const JournalHeader& journal, std::string_view store_key, StoreCipher& cipher) {
    return following(open_frames(bytes, from, journal, store_key, cipher), revision);
}

// More than the state adds to the document (the context of the local store).
constexpr std::size_t kContextRoom = 4096;

std::span<const std::uint8_t> bytes_of(const JsonText& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Store::Store(StoreFiles files, StoreCipher& cipher, StoreOptions options)
    : files_(std::move(files)), cipher_(cipher), options_(options) {}

bool Store::exists() const { return files_.has(kKeyFile); }

template <class F>
decltype(auto) Store::with_key(F&& f) const {
    std::lock_guard<std::mutex> guard(key_mutex_);
    if (key_.empty()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
    return f(key_.view());
}

void Store::check_not_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
}

std::stop_token Store::session_token() const {
    std::lock_guard<std::mutex> guard(session_mutex_);
    return session_.get_token();
}

bool Store::key_file_replaced() const {
    std::lock_guard<std::mutex> guard(key_mutex_);
    return open_.load() && files_.stamp(kKeyFile) != key_stamp_;
}

void Store::create(std::string_view passphrase, std::stop_token stop) {
    auto guard = files_.lock();
    if (exists())
        throw StoreError(StoreErrorKind::Exists,
                         "Es gibt bereits einen Tresor. Bitte mit der Master-Passphrase entsperren.");
    secure::SecureString key = cipher_.new_store_key();
    Json doc = new_document();
    // The document first: until the key file exists the store counts as absent, so a
    // crash in between leaves nothing that could be half-opened.
    auto name = new_journal_name();
    files_.replace(kDocumentFile, cipher_.seal(bytes_of(bound_text(doc, name)), key.view()));
    write_empty_journal(files_, name);
    auto wrapped = cipher_.wrap(key.view(), passphrase, options_.scrypt_log_n);
    release();
    files_.replace(kKeyFile, wrapped, StoreFiles::Keep::Previous, [&] {
        std::unique_lock<std::mutex> lock(key_mutex_);
        check_not_stopped(stop);
        return lock;
    });
    std::lock_guard<std::mutex> key_guard(key_mutex_);
    // A lock right after the key file went in: the store exists and stays locked.
    check_not_stopped(stop);
    key_ = std::move(key);
    key_stamp_ = files_.stamp(kKeyFile);
    key_session_ = stop;
    doc_ = std::move(doc);
    document_revision_ = document_revision(doc_);
    doc_stamp_ = files_.stamp(kDocumentFile);
    journal_ = JournalHeader{name};
    journal_end_ = kJournalHeaderSize;
    journal_frames_ = 0;
    journal_records_ = 0;
    journal_keeps_ = false;
    cache_.build(doc_);
    last_text_size_ = cache_.text_size();
    open_ = true;
}

void Store::unlock(std::string_view passphrase, std::stop_token stop) {
    auto wrapped = files_.read(kKeyFile);
    if (!wrapped) throw StoreError(StoreErrorKind::Missing, "Es gibt noch keinen Tresor. Bitte zuerst einen anlegen.");
    // scrypt runs outside the lock, so that other processes on the store are not held up.
    secure::SecureString key = cipher_.unwrap(*wrapped, passphrase, options_.max_scrypt_log_n);
    release();
    auto guard = files_.lock();
    // Another process may have changed the passphrase meanwhile: the key file read
    // under the lock is the one that counts.
    auto current = files_.read(kKeyFile);
    if (!current) throw StoreError(StoreErrorKind::Missing, "Es gibt noch keinen Tresor. Bitte zuerst einen anlegen.");
    if (*current != *wrapped) key = cipher_.unwrap(*current, passphrase, options_.max_scrypt_log_n);
    {
        std::lock_guard<std::mutex> key_guard(key_mutex_);
        check_not_stopped(stop);
        key_ = std::move(key);
        key_stamp_ = files_.stamp(kKeyFile);
        key_session_ = stop;
    }
    try {
        files_.remove_leftovers();
        open_document();
        // A copy of the key file under an earlier passphrase must not outlive the change.
        const auto old_key = StoreFiles::previous_name(kKeyFile);
        if (files_.has(old_key)) files_.remove({old_key});
        std::lock_guard<std::mutex> key_guard(key_mutex_);
        check_not_stopped(stop);
        open_ = true;
    } catch (...) {
        release();
        throw;
    }
    // Opening freed the file's text, its pieces and the journal's records, spread over the
    // parse threads' heaps: handed back to the system rather than kept for later.
    ::malloc_trim(0);
}

void Store::open_document() {
    if (!files_.has(kNextDocumentFile)) {
        load_document(kDocumentFile);
        return;
    }
    // A change of passphrase was cut off. If the document still opens under the key in
    // force, the new key file was never committed and the new document is dropped;
    // otherwise the key file was committed and the new document is the one to use.
    try {
        load_document(kDocumentFile);
        files_.remove({kNextDocumentFile});
        return;
    } catch (const StoreError& e) {
        // Only a document that does not open under the key points to the new one; a
        // journal that does not belong to it is refused as it is.
        if (e.kind() != StoreErrorKind::Damaged || e.what() != std::string_view(kDamagedText)) throw;
    }
    finish_key_change(load_document(kNextDocumentFile));
}

void Store::finish_key_change(const JournalBinding& journal) {
    // The copies kept before the change are sealed to the old store key: they go first,
    // while the new document still waits under its own name, so that a crash here is
    // finished by the next unlock. A restore switches keys the same way but keeps the
    // replaced store as the previous version; its kept key file tells the two apart (a
    // change of passphrase removes that file before it starts).
    if (!files_.has(kReplacedKeyFile))
        files_.remove({StoreFiles::previous_name(kDocumentFile), StoreFiles::previous_name(kKeyFile),
                       kReplacedJournalFile, kPreviousJournalFile});
    // The journal under the old key goes before the switch: the new document holds all of
    // it and names the new one (a document written by an earlier version names none).
    const JournalName name = journal.present ? journal.name : new_journal_name();
    write_empty_journal(files_, name);
    journal_ = JournalHeader{name};
    journal_end_ = kJournalHeaderSize;
    journal_frames_ = 0;
    journal_records_ = 0;
    journal_keeps_ = false;
    files_.rename(kNextDocumentFile, kDocumentFile);
    doc_stamp_ = files_.stamp(kDocumentFile);
}

void Store::place_whole(std::span<const std::uint8_t> sealed, StoreFiles::Keep keep,
                        const StoreFiles::SwitchGuard& guard, const JournalName& name) {
    files_.replace(kNextJournalFile, journal_header(name), StoreFiles::Keep::Nothing);
    files_.replace(kDocumentFile, sealed, keep, guard);
    // The file holds every record of the journal before it: until its own journal is in
    // place, nothing here may count them again (a retried compaction would keep this
    // file as the previous version) or append to the old one; the next read finishes
    // the move.
    doc_stamp_ = files_.stamp(kDocumentFile);
    journal_.reset();
    journal_end_ = 0;
    journal_frames_ = 0;
    journal_records_ = 0;
    journal_keeps_ = false;
    files_.rename(kNextJournalFile, kJournalFile);
    journal_ = JournalHeader{name};
    journal_end_ = kJournalHeaderSize;
}

JournalBinding Store::load_document(std::string_view name) {
    FileStamp stamp = files_.stamp(name);
    auto sealed = files_.read(name);
    if (!sealed) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
    secure::SecureBytes plaintext = with_key([&](std::string_view key) { return cipher_.open(*sealed, key); });
    sealed.reset();
    // The current file's journal is opened beside the document's parse: its records need
    // only the key. Whether it is the journal the file names is checked once the file
    // is read; a failure counts only then, as if it had been opened there.
    std::optional<secure::SecureBytes> bytes;
    std::optional<JournalHeader> journal;
    std::future<OpenedJournal> early;
    if (name == kDocumentFile) {
        bytes = files_.read(kJournalFile);
        if (bytes) journal = read_journal_header(*bytes);
        if (journal) {
            try {
                early = std::async(std::launch::async, [this, &bytes, &journal] {
                    return with_key([&](std::string_view key) {
                        return open_frames(*bytes, journal->size(), *journal, key, cipher_);
                    });
                });
            } catch (const std::system_error&) {
                // No thread to spare: opened below, after the document.
            }
        }
    }
    // The store's own text is cut into its records and parsed on all cores; those texts
    // become the record texts as they are. Any other text is parsed whole.
    std::optional<DocumentPieces> pieces = cut_document(secure::as_text(plaintext));
    std::optional<Json> parsed = pieces ? parse_pieces(*pieces) : std::nullopt;
    if (!parsed) {
        pieces.reset();
        parsed = Json::parse(plaintext.begin(), plaintext.end(), nullptr, false);
    }
    Json doc = std::move(*parsed);
    parsed.reset();
    const JournalBinding binding = take_journal_binding(doc);
    if (doc.is_discarded() || !binding.valid || !normalise_document(doc))
        throw StoreError(StoreErrorKind::Damaged, kDamagedText);
    RecordCache cache;
    cache.build(doc, pieces ? &*pieces : nullptr);
    pieces.reset();
    plaintext = secure::SecureBytes();

    // The journal of the current file: its records are applied to a document of our
    // own, so that a damaged one leaves the open document as it was.
    std::uint64_t journal_end = 0;
    std::size_t records = 0, frames = 0;
    bool keeps = false, torn = false, finish_move = false;
    DocChange change;
    if (name == kDocumentFile) {
        if (bytes && !journal) journal_damaged();
        if (binding.present && (!journal || journal->name != binding.name)) {
            // The file names its journal: without it, every write since the file was
            // made would be lost. Only a cut between placing the file and moving its new
            // journal leaves that journal under its own name.
            auto next = files_.read(kNextJournalFile);
            auto next_header = next ? read_journal_header(*next) : std::nullopt;
            if (!next_header || next_header->name != binding.name)
                throw StoreError(StoreErrorKind::Damaged, bytes ? kJournalForeignText : kJournalMissingText);
            if (early.valid()) early.wait();  // it reads the bytes about to be replaced
            early = {};
            bytes = std::move(next);
            journal = next_header;
            finish_move = true;
        }
        if (bytes) {
            OpenedJournal opened =
                early.valid() ? following(early.get(), document_revision(doc)) : with_key([&](std::string_view key) {
                    return open_journal(*bytes, journal->size(), document_revision(doc), *journal, key, cipher_);
                });
            frames = opened.frames;
            // Frames written that are not there: only the last write may be missing (its
            // count can reach the disk before its frame); more is a journal cut back.
            const auto recorded = journal_frames_recorded(*bytes, *journal);
            if (recorded && *recorded > frames + 1) journal_damaged();
            if (recorded && *recorded == frames + 1) opened.torn = true;
            IdIndex ids(IdIndex::Changes::Told);
            for (auto& record : opened.records) {
                keeps = keeps || is_true(record, "keep");
                if (!apply_journal_record(doc, std::move(record), change, &ids)) journal_damaged();
            }
            records = opened.records.size();
            journal_end = opened.end;
            torn = opened.torn;
        }
    }
    if (finish_move) {
        files_.rename(kNextJournalFile, kJournalFile);
    } else if (name == kDocumentFile && files_.has(kNextJournalFile)) {
        // Left by a whole file that was never put in place.
        files_.remove({kNextJournalFile});
    }
    if (torn) {
        // The write of the last record was cut off and never confirmed: it goes, so that
        // the next record follows the last whole one.
        files_.truncate(kJournalFile, journal_end);
        journal_notice_ = kJournalTornText;
        std::fprintf(stderr, "%s\n", kJournalTornText);
    }
    // The records the journal changed are written afresh.
    JsonText ops;
    if (!cache.update(doc, change, ops)) cache.build(doc);
    doc_ = std::move(doc);
    document_revision_ = document_revision(doc_);
    doc_stamp_ = stamp;
    journal_ = journal;
    journal_end_ = journal_end;
    journal_frames_ = frames;
    journal_records_ = records;
    journal_keeps_ = keeps;
    cache_ = std::move(cache);
    last_text_size_ = cache_.text_size();
    return binding;
}

void Store::release() noexcept {
    // A compaction under way stops and drops what it wrote; its texts go with it.
    compaction_.reset();
    if (dropping_.joinable()) dropping_.join();
    {
        std::lock_guard<std::mutex> guard(key_mutex_);
        open_ = false;
        key_.clear();
        key_stamp_ = FileStamp{};
        key_session_ = std::stop_token();
    }
    doc_ = Json();  // the heap wipes every node as it goes
    document_revision_ = 0;
    doc_stamp_ = FileStamp{};
    cache_.clear();
    journal_.reset();
    journal_end_ = 0;
    journal_frames_ = 0;
    journal_records_ = 0;
    journal_keeps_ = false;
    secure::wipe_used(text_buffer_);
    JsonText().swap(text_buffer_);
    std::vector<std::uint8_t>().swap(sealed_buffer_);
}

std::stop_source Store::begin_lock() noexcept {
    std::lock_guard<std::mutex> guard(session_mutex_);
    return std::exchange(session_, std::stop_source());
}

bool Store::end_session(std::stop_source old) noexcept {
    std::lock_guard<std::mutex> guard(key_mutex_);
    old.request_stop();
    // A key put in place by a request that arrived after the lock began belongs to the
    // next session.
    if (key_session_.stop_possible() && key_session_ != old.get_token()) return false;
    bool was_open = open_.exchange(false);
    key_.clear();
    key_stamp_ = FileStamp{};
    key_session_ = std::stop_token();
    return was_open;
}

void Store::lock() noexcept {
    // A store that is locked already keeps its session token: requests that arrived
    // since the last lock belong to the next session and must not be stopped.
    if (open_.load()) lock_at_once();
    release();
}

void Store::check_state_size(std::size_t text_size, const Json& doc) const {
    // The state is the document without its secrets and attachments plus a small
    // context, so only a document near the limit needs the state measured.
    if (text_size + kContextRoom > options_.max_state_bytes &&
        workspace_state_text(doc, text_size).size() > options_.max_state_bytes)
        throw StoreError(StoreErrorKind::TooLarge, kStateTooLargeText);
}

void Store::check_record_texts() const {
    const std::string stale = cache_.first_stale_member(doc_);
    if (stale.empty()) return;
    std::fprintf(stderr, "Trelvik.Backend: the kept text of \"%s\" differs from the document after a write\n",
                 stale.c_str());
    std::abort();
}

std::span<const std::uint8_t> Store::seal_text(const JsonText& text, std::string_view key) {
    cipher_.seal_into(bytes_of(text), key, sealed_buffer_);
    return sealed_buffer_;
}

void Store::commit(std::span<const std::string> touched, DocChange change, std::stop_token stop,
                   StoreFiles::Keep keep) {
    // A counter at the end of its range cannot count one more write.
    if (document_revision_ < 0 || document_revision_ == INT64_MAX)
        throw StoreError(StoreErrorKind::Damaged, kDamagedText);
    const std::int64_t next = document_revision_ + 1;
    doc_["revision"] = next;
    for (const auto& key : touched) {
        set_record_revision(doc_, key, next);
        change.records.emplace("revisions", key);
    }
    auto switch_guard = [&] {
        std::unique_lock<std::mutex> lock(key_mutex_);
        check_not_stopped(stop);
        if (key_.empty()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
        return lock;
    };
    try {
        JsonText ops;
        const bool by_record =
            !change.everything && journal_ && journal_end_ >= journal_->size() && cache_.update(doc_, change, ops);
        if (by_record) {
            check_state_size(cache_.text_size(), doc_);
            if (options_.check_record_texts) check_record_texts();
            JsonText record;
            write_journal_record(record, document_revision_, keep == StoreFiles::Keep::Previous, ops);
            std::vector<std::uint8_t> frame;
            with_key([&](std::string_view key) {
                append_journal_frame(frame, cipher_.seal(bytes_of(record), key), *journal_, journal_mac_key(key));
            });
            // A tagged journal counts its frames, so that one cut back to an earlier frame is seen.
            const JournalCount count = journal_count_field(journal_frames_ + 1),
                               undo = journal_count_field(journal_frames_);
            FilePatch patch;
            if (journal_->format == JournalFormat::Tagged) patch = {kJournalCountAt, count, undo};
            files_.append(kJournalFile, frame, journal_end_, switch_guard, patch);
            journal_end_ += frame.size();
            ++journal_frames_;
            ++journal_records_;
            journal_keeps_ = journal_keeps_ || keep == StoreFiles::Keep::Previous;
        } else {
            write_whole(keep, stop, keep == StoreFiles::Keep::Previous && journal_records_ > 0);
        }
        last_text_size_ = cache_.text_size();
    } catch (...) {
        rollback();
        throw;
    }
    document_revision_ = next;
    // The previous version is now this store's own; the key of a store replaced by a
    // restore opens nothing any more.
    if (keep == StoreFiles::Keep::Previous && files_.has(kReplacedKeyFile)) {
        try {
            files_.remove({kReplacedKeyFile, kReplacedJournalFile});
        } catch (const StoreError&) {
            // Harmless where it stays: the next commit tries again.
        }
    }
}

void Store::write_whole(StoreFiles::Keep keep, const std::stop_token& stop, bool previous_from_cache) {
    // A whole file overtakes a compaction under way; it goes first, so that nothing it
    // stages meets the files written here.
    compaction_.reset();
    auto switch_guard = [&] {
        std::unique_lock<std::mutex> lock(key_mutex_);
        check_not_stopped(stop);
        if (key_.empty()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
        return lock;
    };
    struct WipeAfter {
        JsonText& text;
        ~WipeAfter() { secure::wipe_used(text); }
    } wipe_after{text_buffer_};
    // The journal holds changes the file does not: the state before this write is the
    // kept text, and it becomes the previous version itself.
    std::vector<std::uint8_t> previous;
    if (previous_from_cache && cache_.built()) {
        cache_.write_document(text_buffer_);
        with_key([&](std::string_view key) { cipher_.seal_into(bytes_of(text_buffer_), key, previous); });
        secure::wipe_used(text_buffer_);
        keep = StoreFiles::Keep::Nothing;
    }
    cache_.build(doc_);
    cache_.write_document(text_buffer_);
    check_state_size(text_buffer_.size(), doc_);
    const JournalName name = new_journal_name();
    bind_journal(text_buffer_, name);
    auto sealed = with_key([&](std::string_view key) { return seal_text(text_buffer_, key); });
    if (!previous.empty())
        files_.replace(StoreFiles::previous_name(kDocumentFile), previous, StoreFiles::Keep::Nothing);
    place_whole(sealed, keep, switch_guard, name);
}

bool Store::compaction_due() const noexcept {
    return open_.load() && journal_ && journal_records_ > 0 &&
           (journal_end_ >= options_.compact_bytes || journal_records_ >= options_.compact_records);
}

bool Store::start_compaction(std::stop_token stop) {
    if (compaction_ || !journal_ || journal_records_ == 0) return false;
    CompactionInput input;
    input.texts = cache_.snapshot();
    input.revision = document_revision_;
    input.name = new_journal_name();
    input.recipient = with_key([&](std::string_view key) { return cipher_.recipient_of(key); });
    input.journal = *journal_;
    input.journal_end = journal_end_;
    input.journal_frames = journal_frames_;
    // When the journal holds a change that keeps a previous version, that version is the
    // file being replaced with this journal up to that record: both are kept as they
    // are (a copy and a link), so that nothing is opened or serialised for it.
    input.keeps = journal_keeps_;
    input.document = doc_stamp_;
    compaction_ = std::make_unique<Compaction>(std::move(input), files_, cipher_, std::move(stop));
    return true;
}

void Store::finish_compaction(std::stop_token stop) {
    if (!compaction_) return;
    std::unique_ptr<Compaction> job = std::move(compaction_);
    // A lock that came first leaves every file as it was.
    with_key([&](std::string_view) { check_not_stopped(stop); });
    job->claim();
    job->wait();
    const CompactionInput& input = job->input();
    // A whole file written since the snapshot (a write of the whole document, a change of
    // passphrase, another process's compaction) holds more than the snapshot: this one is
    // dropped, its files with it.
    if (!journal_ || journal_->name != input.journal.name || doc_stamp_ != input.document ||
        journal_end_ < input.journal_end)
        return;
    StoreFiles::Prepared document = job->take_document();
    StoreFiles::Prepared previous_journal = job->take_previous_journal();
    StoreFiles::Prepared next_journal = job->take_next_journal();
    // Staged, the previous version is in place already, and the new journal too unless
    // something moved it since (another process opening the store removes it): then it is
    // written here again.
    const bool staged = job->staged();
    const bool next_staged = staged && files_.stamp(kNextJournalFile) == job->staged_next_journal();

    // The records written since the snapshot, here or by another process, framed anew
    // for the new journal: its name is in every frame's MAC.
    std::vector<std::uint8_t> next = journal_header(input.name);
    std::uint64_t frames = 0;
    bool keeps = false;
    if (journal_end_ > input.journal_end) {
        // Only those frames are read, behind the journal's header (a frame's MAC covers the
        // journal's name, not where it stands).
        auto bytes = files_.read_head(kJournalFile, journal_->size());
        auto tail = files_.read_at(kJournalFile, input.journal_end, journal_end_ - input.journal_end);
        if (!bytes || !tail || bytes->size() != journal_->size() || tail->size() != journal_end_ - input.journal_end)
            throw StoreError(StoreErrorKind::Io, kChangedBeneathText);
        const std::size_t from = bytes->size();
        bytes->insert(bytes->end(), tail->begin(), tail->end());
        with_key([&](std::string_view key) {
            const JournalMacKey mac_key = journal_mac_key(key);
            const JournalScan scan = scan_journal(*bytes, from, *journal_, mac_key);
            if (scan.damaged || scan.torn || scan.good_end != bytes->size()) journal_damaged();
            const OpenedJournal opened = open_journal(*bytes, from, input.revision, *journal_, key, cipher_);
            if (opened.records.size() != scan.sealed.size()) journal_damaged();
            for (const auto& record : opened.records) keeps = keeps || is_true(record, "keep");
            const JournalHeader header{input.name};
            for (auto sealed : scan.sealed) append_journal_frame(next, sealed, header, mac_key);
            frames = scan.sealed.size();
        });
        const JournalCount count = journal_count_field(frames);
        if (next_staged) {
            // Appended where it stands: its name is durable already, and a cut before the
            // whole file is renamed leaves a new journal that no file names.
            const JournalCount none = journal_count_field(0);
            files_.append(kNextJournalFile, std::span<const std::uint8_t>(next).subspan(kJournalHeaderSize),
                          kJournalHeaderSize, {}, FilePatch{kJournalCountAt, count, none});
        }
        std::copy(count.begin(), count.end(), next.begin() + kJournalCountAt);
        if (!next_staged) next_journal = files_.prepare(kNextJournalFile, next);
    } else if (staged && !next_staged) {
        next_journal = files_.prepare(kNextJournalFile, next);
    }
    // The files that the switch replaces are freed beside the worker afterwards (what a
    // staging replaced, it freed itself).
    std::vector<std::string> held =
        !input.keeps ? files_.hold({kJournalFile, kDocumentFile})
        : staged     ? files_.hold({kJournalFile})
                     : files_.hold({kJournalFile, kPreviousJournalFile, StoreFiles::previous_name(kDocumentFile)});
    struct DropAfter {
        Store& store;
        std::vector<std::string>& held;
        ~DropAfter() {
            if (store.dropping_.joinable()) store.dropping_.join();
            try {
                store.dropping_ = std::jthread([&files = store.files_, names = held] { files.drop(names); });
            } catch (...) {
                store.files_.drop(held);
            }
        }
    } drop_after{*this, held};
    // Both must be on disk before the file that needs them: the new journal, without which
    // the file would not open, and the copy of the folded one, which belongs to the file
    // that becomes the previous version.
    if (!next_staged)
        files_.place_together({{kNextJournalFile, &next_journal}, {kPreviousJournalFile, &previous_journal}});
    const bool keep = input.keeps && !staged;
    files_.place(kDocumentFile, document, keep ? StoreFiles::Keep::Previous : StoreFiles::Keep::Nothing, [&] {
        std::unique_lock<std::mutex> lock(key_mutex_);
        check_not_stopped(stop);
        if (key_.empty()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
        return lock;
    });
    // As in place_whole: until the new journal is in place nothing here may count its
    // records again or append to the old one; the next read finishes the move.
    doc_stamp_ = files_.stamp(kDocumentFile);
    journal_.reset();
    journal_end_ = 0;
    journal_frames_ = 0;
    journal_records_ = 0;
    journal_keeps_ = false;
    // Durable with the next sync of the folder: until then a cut finds the new journal under
    // its own name beside the file that names it, and the next unlock finishes the move
    // (appends go to the same file under either name).
    files_.rename(kNextJournalFile, kJournalFile, false);
    journal_ = JournalHeader{input.name};
    journal_end_ = next.size();
    journal_frames_ = frames;
    journal_records_ = frames;
    journal_keeps_ = keeps;
}

void Store::compact(std::stop_token stop) {
    start_compaction(stop);
    finish_compaction(std::move(stop));
}

void Store::write_state(JsonText& out, const Json& context) const {
    cache_.write_state(out, context, public_settings(doc_));
}

void Store::rollback() {
    try {
        load_document(kDocumentFile);
    } catch (...) {
        // The file cannot be read back: do not go on with a document that is not on disk.
        release();
        throw;
    }
}

bool Store::refresh() {
    if (!unlocked()) return false;
    if (key_file_replaced()) throw StoreError(StoreErrorKind::KeyChanged, kKeyChangedText);
    // Every write appends to the journal or renews it under a new name, so the journal's
    // name and length tell another process's write apart even where the whole file's
    // size, inode and time stamp came out the same.
    const FileStamp journal = files_.stamp(kJournalFile);
    std::optional<JournalHeader> header;
    if (journal.exists) {
        if (auto head = files_.read_head(kJournalFile, kJournalHeaderSize)) header = read_journal_header(*head);
    }
    const bool same_file = files_.stamp(kDocumentFile) == doc_stamp_;
    const bool same_journal = same_file && header && header == journal_;
    if (same_file && header == journal_ && journal.exists == journal_.has_value() &&
        (!journal.exists || journal.size == journal_end_))
        return false;
    // Records read before were whole and confirmed: a journal that lost any of them is damaged.
    if (same_journal && journal.size < journal_end_) journal_damaged();
    if (same_journal && journal.size > journal_end_) {
        // Records appended by another process: applied one by one, their texts renewed.
        auto bytes = files_.read(kJournalFile);
        if (!bytes || bytes->size() < journal_end_) journal_damaged();
        OpenedJournal opened = with_key([&](std::string_view key) {
            return open_journal(*bytes, journal_end_, document_revision_, *header, key, cipher_);
        });
        const auto recorded = journal_frames_recorded(*bytes, *header);
        if (recorded && *recorded > journal_frames_ + opened.frames + 1) journal_damaged();
        if (recorded && *recorded == journal_frames_ + opened.frames + 1) opened.torn = true;
        journal_frames_ += opened.frames;
        if (opened.torn) {
            files_.truncate(kJournalFile, opened.end);
            journal_notice_ = kJournalTornText;
            std::fprintf(stderr, "%s\n", kJournalTornText);
        }
        journal_end_ = opened.end;
        if (opened.records.empty()) return false;
        DocChange change;
        try {
            IdIndex ids(IdIndex::Changes::Told);
            for (auto& record : opened.records) {
                journal_keeps_ = journal_keeps_ || is_true(record, "keep");
                if (!apply_journal_record(doc_, std::move(record), change, &ids)) journal_damaged();
                ++journal_records_;
            }
        } catch (...) {
            // The document may hold part of a record: it is not the one on disk.
            release();
            throw;
        }
        document_revision_ = document_revision(doc_);
        JsonText ignored;
        if (!cache_.update(doc_, change, ignored)) cache_.build(doc_);
        last_text_size_ = cache_.text_size();
        return true;
    }
    load_document(kDocumentFile);
    return true;
}

void Store::change_passphrase(std::string_view current, std::string_view next, std::stop_token stop) {
    auto wrapped = files_.read(kKeyFile);
    if (!wrapped) throw StoreError(StoreErrorKind::Missing, "Es gibt noch keinen Tresor. Bitte zuerst einen anlegen.");
    secure::SecureString key = cipher_.unwrap(*wrapped, current, options_.max_scrypt_log_n);
    if (!with_key([&](std::string_view in_force) { return key == in_force; }))
        throw StoreError(StoreErrorKind::Damaged, kDamagedText);

    secure::SecureString next_key = cipher_.new_store_key();
    auto next_wrapped = cipher_.wrap(next_key.view(), next, options_.scrypt_log_n);
    struct WipeAfter {
        JsonText& text;
        ~WipeAfter() { secure::wipe_used(text); }
    } wipe_after{text_buffer_};
    // The whole document, journal included, under the new key: the journal under the old
    // key is renewed before the switch is finished.
    cache_.write_document(text_buffer_);
    JournalBinding journal;
    journal.present = true;
    journal.name = new_journal_name();
    bind_journal(text_buffer_, journal.name);
    auto sealed = seal_text(text_buffer_, next_key.view());
    // The previous version goes with the old key; without these files nothing keeps it.
    compaction_.reset();
    files_.remove({kReplacedKeyFile, kReplacedJournalFile, kPreviousJournalFile});
    // The new document under its own name, then the new key file as the one step that
    // switches the store over; until then the old passphrase opens the store as before.
    // The new key goes in under the same guard as the key file, so that the key file
    // and the key in force never disagree for key_file_replaced().
    files_.replace(kNextDocumentFile, sealed, StoreFiles::Keep::Nothing);
    try {
        std::unique_lock<std::mutex> held;
        files_.replace(kKeyFile, next_wrapped, StoreFiles::Keep::Nothing, [&] {
            std::unique_lock<std::mutex> lock(key_mutex_);
            check_not_stopped(stop);
            if (key_.empty()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
            held = std::move(lock);
            return std::unique_lock<std::mutex>();
        });
        key_ = std::move(next_key);
        key_stamp_ = files_.stamp(kKeyFile);
    } catch (const StoreError&) {
        try {
            files_.remove({kNextDocumentFile});
        } catch (const StoreError&) {
            // The next unlock drops it: the document still opens under the old key.
        }
        throw;
    }
    try {
        finish_key_change(journal);
    } catch (const StoreError&) {
        // The new passphrase is in force and the next unlock finishes the change; this
        // process must not write a document the new key file does not match.
        lock();
        throw StoreError(StoreErrorKind::Io,
                         "APP_LOCKED: Die Master-Passphrase wurde geändert, der Tresor konnte aber nicht fertig "
                         "umgeschrieben werden. Bitte mit der neuen Passphrase entsperren.");
    }
}

void Store::restore(const Json& doc, std::string_view passphrase) {
    // Everything slow (scrypt, sealing) before the files' lock is taken.
    secure::SecureString key = cipher_.new_store_key();
    auto wrapped = cipher_.wrap(key.view(), passphrase, options_.scrypt_log_n);
    const JournalName journal = new_journal_name();
    JsonText text = bound_text(doc, journal);
    if (text.size() + kContextRoom > options_.max_state_bytes &&
        workspace_state_text(doc, text.size()).size() > options_.max_state_bytes)
        throw StoreError(StoreErrorKind::TooLarge, kStateTooLargeText);
    auto sealed = cipher_.seal(bytes_of(text), key.view());

    auto guard = files_.lock();
    compaction_.reset();
    files_.remove_leftovers();
    const auto previous_doc = StoreFiles::previous_name(kDocumentFile);
    auto old_key = files_.read(kKeyFile);
    if (!old_key) {
        // No store yet: the restored one is created like a new store, document first.
        files_.remove({previous_doc, kReplacedKeyFile, kReplacedJournalFile, kPreviousJournalFile, kNextDocumentFile});
        files_.replace(kDocumentFile, sealed, StoreFiles::Keep::Nothing);
        write_empty_journal(files_, journal);
        files_.replace(kKeyFile, wrapped, StoreFiles::Keep::Nothing);
        lock();
        return;
    }
    // The replaced store becomes the previous version: its key file and its document
    // (each copied whole, so either copy is complete or absent). Then the switch-over of
    // a change of passphrase: the new document under its own name, the new key file as
    // the one step that switches, the rename. An unlock after a cut finishes it.
    // The replaced store's journal goes with its document.
    auto old_doc = files_.read(kDocumentFile);
    auto old_journal = files_.read(kJournalFile);
    files_.replace(kReplacedKeyFile, *old_key, StoreFiles::Keep::Nothing);
    if (old_doc) files_.replace(previous_doc, *old_doc, StoreFiles::Keep::Nothing);
    if (old_journal) files_.replace(kReplacedJournalFile, *old_journal, StoreFiles::Keep::Nothing);
    else files_.remove({kReplacedJournalFile});
    files_.remove({kPreviousJournalFile});
    files_.replace(kNextDocumentFile, sealed, StoreFiles::Keep::Nothing);
    files_.replace(kKeyFile, wrapped, StoreFiles::Keep::Nothing);
    write_empty_journal(files_, journal);
    files_.rename(kNextDocumentFile, kDocumentFile);
    // Until here a failure left an open store as it was; now its key is gone.
    lock();
}

std::optional<Json> Store::previous_from(const secure::SecureBytes& sealed,
                                         const std::optional<secure::SecureBytes>& journal, std::string_view key,
                                         Upto upto) const {
    secure::SecureBytes plaintext = cipher_.open(sealed, key);
    Json doc = Json::parse(plaintext.begin(), plaintext.end(), nullptr, false);
    take_journal_binding(doc);
    if (doc.is_discarded() || !normalise_document(doc)) throw StoreError(StoreErrorKind::Damaged, kPreviousDamagedText);
    std::vector<Json> records;
    if (journal) {
        auto header = read_journal_header(*journal);
        if (!header) throw StoreError(StoreErrorKind::Damaged, kPreviousDamagedText);
        records = open_journal(*journal, header->size(), document_revision(doc), *header, key, cipher_).records;
    }
    std::size_t count = records.size();
    if (upto != Upto::All) {
        std::size_t last_keep = records.size();
        for (std::size_t i = 0; i < records.size(); ++i)
            if (is_true(records[i], "keep")) last_keep = i;
        if (last_keep == records.size() && upto == Upto::LastKeep) return std::nullopt;
        count = last_keep;
    }
    DocChange ignored;
    IdIndex ids(IdIndex::Changes::Told);
    for (std::size_t i = 0; i < count; ++i)
        if (!apply_journal_record(doc, std::move(records[i]), ignored, &ids))
            throw StoreError(StoreErrorKind::Damaged, kPreviousDamagedText);
    return doc;
}

Json Store::open_previous(std::string_view passphrase) const {
    std::optional<secure::SecureBytes> sealed, current, journal, previous_journal, replaced_journal, replaced_key,
        current_key;
    {
        auto guard = files_.lock();
        sealed = files_.read(StoreFiles::previous_name(kDocumentFile));
        current = files_.read(kDocumentFile);
        journal = files_.read(kJournalFile);
        previous_journal = files_.read(kPreviousJournalFile);
        replaced_journal = files_.read(kReplacedJournalFile);
        replaced_key = files_.read(kReplacedKeyFile);
        current_key = files_.read(kKeyFile);
    }
    // The previous version is the state before the last change that keeps one: within
    // the journal, the state before its last such record; otherwise the kept file (with
    // the journal that belongs to it, after a restore the replaced store's), opened
    // under the key that was in force for it.
    if (!sealed && (!journal || journal->size() <= kJournalHeaderSize))
        throw StoreError(StoreErrorKind::Missing, kNoPreviousText);
    bool key_opened = false;
    for (const auto* wrapped : {&replaced_key, &current_key}) {
        if (!*wrapped) continue;
        secure::SecureString key;
        try {
            key = cipher_.unwrap(**wrapped, passphrase, options_.max_scrypt_log_n);
        } catch (const StoreError& e) {
            if (e.kind() == StoreErrorKind::WrongPassphrase) continue;
            throw;
        }
        key_opened = true;
        const bool is_current = wrapped == &current_key;
        try {
            if (is_current && current && journal) {
                if (auto doc = previous_from(*current, journal, key.view(), Upto::LastKeep)) return std::move(*doc);
            }
            if (sealed) {
                // Records of a journal that the kept file already holds are passed over,
                // so a journal left from an earlier version of it does no harm.
                auto doc = is_current ? previous_from(*sealed, previous_journal, key.view(), Upto::LastKeepOrAll)
                                      : previous_from(*sealed, replaced_journal, key.view(), Upto::All);
                if (doc) return std::move(*doc);
            }
        } catch (const StoreError& e) {
            if (e.what() == std::string_view(kPreviousDamagedText)) throw;
            if (e.what() == std::string_view(kJournalDamagedText)) throw StoreError(e.kind(), kPreviousDamagedText);
            continue;
        }
    }
    if (key_opened && !sealed) throw StoreError(StoreErrorKind::Missing, kNoPreviousText);
    if (key_opened) throw StoreError(StoreErrorKind::WrongPassphrase, kPreviousOtherPassphraseText);
    throw StoreError(StoreErrorKind::WrongPassphrase, kPreviousWrongPassphraseText);
}

}  // namespace trelvik::backend
