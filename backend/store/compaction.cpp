#include "backend/store/compaction.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "backend/store/store.hpp"
#include "backend/store/store_error.hpp"

namespace trelvik::backend {

namespace {

// How often staging asks for the files' lock, and for how long; past that the switch does
// all of it. The worker and other processes hold the lock for one request at a time.
constexpr auto kStageRetry = std::chrono::milliseconds(1);
constexpr auto kStageWait = std::chrono::seconds(2);

}  // namespace

Compaction::Compaction(CompactionInput input, const StoreFiles& files, StoreCipher& cipher, std::stop_token session)
    : input_(std::move(input)),
      files_(files),
      cipher_(cipher),
      session_(std::move(session)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

Compaction::~Compaction() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

bool Compaction::done() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return finished();
}

void Compaction::wait() const {
    std::unique_lock<std::mutex> guard(mutex_);
    done_cv_.wait(guard, [&] { return finished(); });
}

void Compaction::claim() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (phase_ == Phase::Writing) phase_ = Phase::Claimed;
    claim_cv_.notify_all();
}

bool Compaction::staged() const {
    wait();
    std::lock_guard<std::mutex> guard(mutex_);
    return phase_ == Phase::Staged;
}

FileStamp Compaction::staged_next_journal() const {
    wait();
    std::lock_guard<std::mutex> guard(mutex_);
    return staged_next_;
}

StoreFiles::Prepared Compaction::take_document() {
    wait();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(document_);
}

StoreFiles::Prepared Compaction::take_previous_journal() {
    wait();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(previous_journal_);
}

StoreFiles::Prepared Compaction::take_next_journal() {
    wait();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(next_journal_);
}

void Compaction::run(const std::stop_token& stop) {
    auto check = [&] {
        if (stop.stop_requested() || session_.stop_requested())
            throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
    };
    std::optional<FileStamp> staged;
    try {
        if (input_.keeps) {
            // The journal as it was at the snapshot: the frames before its end never change
            // (writes only append), but its count of frames does, so it is set back here.
            check();
            auto journal = files_.read_head(Store::kJournalFile, input_.journal_end);
            auto header = journal ? read_journal_header(*journal) : std::nullopt;
            if (!header || *header != input_.journal || journal->size() != input_.journal_end)
                throw StoreError(StoreErrorKind::Io, kChangedBeneathText);
            if (header->format == JournalFormat::Tagged) {
                const JournalCount count = journal_count_field(input_.journal_frames);
                std::copy(count.begin(), count.end(), journal->begin() + kJournalCountAt);
            }
            previous_journal_ = files_.prepare(Store::kPreviousJournalFile, *journal);
        }
        check();
        std::vector<std::uint8_t> sealed;
        {
            JsonText text;
            struct WipeAfter {
                JsonText& text;
                ~WipeAfter() { secure::wipe_used(text); }
            } wipe_after{text};
            input_.texts.write(text);
            bind_journal(text, input_.name);
            check();
            cipher_.seal_to_recipient({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                      input_.recipient, sealed);
        }
        // The texts are not needed any more; released here, not when the store switches.
        input_.texts = RecordCache::Snapshot();
        check();
        document_ = files_.prepare(Store::kDocumentFile, sealed);
        next_journal_ = files_.prepare(Store::kNextJournalFile, journal_header(input_.name));
        staged = stage(stop);
    } catch (...) {
        failure_ = std::current_exception();
        document_ = StoreFiles::Prepared();
        previous_journal_ = StoreFiles::Prepared();
        next_journal_ = StoreFiles::Prepared();
    }
    // What the staging replaced is freed, and that made durable, here: otherwise the next
    // sync of anything (the switch's, a write's) would be the one to wait for it.
    files_.drop(to_free_);
    if (!to_free_.empty()) {
        try {
            files_.sync_folder();
        } catch (const StoreError&) {
            // Then a later sync makes it durable.
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (staged) staged_next_ = *staged;
    phase_ = staged ? Phase::Staged : Phase::Unstaged;
    done_cv_.notify_all();
}

std::optional<FileStamp> Compaction::stage(const std::stop_token& stop) {
    auto stopped = [&] { return phase_ == Phase::Claimed || stop.stop_requested() || session_.stop_requested(); };
    std::optional<StoreFiles::Lock> lock;
    {
        const auto give_up_at = std::chrono::steady_clock::now() + kStageWait;
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            if (stopped()) return std::nullopt;
            if (auto taken = files_.try_lock()) {
                lock.emplace(std::move(*taken));
                phase_ = Phase::Staging;
                break;
            }
            if (std::chrono::steady_clock::now() >= give_up_at) return std::nullopt;
            claim_cv_.wait_for(guard, kStageRetry);
        }
    }
    // Only beside the file and the journal of the snapshot: anything else overtook it.
    if (files_.stamp(Store::kDocumentFile) != input_.document) return std::nullopt;
    auto head = files_.read_head(Store::kJournalFile, kJournalHeaderSize);
    auto header = head ? read_journal_header(*head) : std::nullopt;
    if (!header || header->name != input_.journal.name) return std::nullopt;
    // What this replaces goes under a second name first, freed once the staging is done.
    if (input_.keeps)
        to_free_ = files_.hold({Store::kPreviousJournalFile, StoreFiles::previous_name(Store::kDocumentFile)});
    files_.move_into_place(Store::kNextJournalFile, next_journal_);
    if (input_.keeps) {
        files_.move_into_place(Store::kPreviousJournalFile, previous_journal_);
        files_.keep_previous(Store::kDocumentFile);
    }
    const FileStamp next = files_.stamp(Store::kNextJournalFile);
    lock.reset();
    files_.sync_folder();
    return next;
}

}  // namespace trelvik::backend
