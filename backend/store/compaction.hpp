#pragma once
// The slow half of a compaction, on a thread of its own: the whole file written from a
// snapshot of the record texts, sealed to the store's public key and synced under a
// temporary name, its new journal without records beside it, and (when the journal keeps
// a previous version) the journal up to the snapshot copied. The store switches over
// under the files' lock once this is done (Store::finish_compaction), or drops it, which
// removes the temporary files. It holds no secret but the snapshot's text, which goes
// with it.
//
// Before it reports done, it stages what the switch would otherwise have to make durable
// on the request path: under the files' lock, taken only when free (the worker may hold it
// while it waits for this thread), the new journal moves to its own name (read only beside
// a whole file that names it), and the kept previous version becomes the file being
// replaced with the journal copied from its snapshot. While that file is current with a
// journal that keeps a previous version, the previous version is read from the two of
// them, so the kept pair is not read until the switch; the folder is synced outside the
// lock. The switch then renames the whole file and syncs the folder once.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "backend/store/journal.hpp"
#include "backend/store/record_cache.hpp"
#include "backend/store/store_cipher.hpp"
#include "backend/store/store_files.hpp"

namespace trelvik::backend {

struct CompactionInput {
    RecordCache::Snapshot texts;
    std::int64_t revision = 0;  // of the snapshot
    JournalName name{};         // of the journal the new file starts
    std::string recipient;      // the store key's public half
    // The journal folded: its header, the end of its last frame and its frames at the
    // snapshot, and whether the state before one of them is kept as the previous version.
    JournalHeader journal;
    std::uint64_t journal_end = 0;
    std::uint64_t journal_frames = 0;
    bool keeps = false;
    FileStamp document;  // the whole file it replaces
};

class Compaction {
public:
    // Starts at once. `session` is the store's session: a lock stops the work as well.
    Compaction(CompactionInput input, const StoreFiles& files, StoreCipher& cipher, std::stop_token session);
    // Stops the work and waits for it; whatever it wrote goes.
    ~Compaction();
    Compaction(const Compaction&) = delete;
    Compaction& operator=(const Compaction&) = delete;

    const CompactionInput& input() const noexcept { return input_; }
    bool done() const;
    void wait() const;
    // The worker is about to switch over: staging that has not begun is not begun.
    void claim();
    // Once done: whether the files were staged, and the new journal as it was staged
    // (something that moved or removed it since means it is not in place).
    bool staged() const;
    FileStamp staged_next_journal() const;
    // Once done: rethrows what failed it, else hands over the prepared files.
    StoreFiles::Prepared take_document();
    StoreFiles::Prepared take_previous_journal();
    StoreFiles::Prepared take_next_journal();

private:
    void run(const std::stop_token& stop);
    // The new journal as staged; nullopt when nothing was staged.
    std::optional<FileStamp> stage(const std::stop_token& stop);

    // Where the work stands; it only ever moves down this list (Claimed and Staging
    // exclude each other: a claim after staging began waits for it to end).
    enum class Phase {
        Writing,   // sealing and writing the files; staging may still begin
        Claimed,   // the worker is about to switch over: staging does not begin
        Staging,   // staging under the files' lock
        Unstaged,  // done, nothing staged
        Staged,    // done, staged: staged_next_ is the new journal as staged
    };
    bool finished() const noexcept { return phase_ == Phase::Unstaged || phase_ == Phase::Staged; }

    CompactionInput input_;
    const StoreFiles& files_;
    StoreCipher& cipher_;
    std::stop_token session_;
    StoreFiles::Prepared document_, previous_journal_, next_journal_;
    std::vector<std::string> to_free_;
    std::exception_ptr failure_;
    mutable std::mutex mutex_;
    mutable std::condition_variable done_cv_;
    std::condition_variable claim_cv_;
    Phase phase_ = Phase::Writing;
    FileStamp staged_next_;
    std::jthread thread_;  // last: it starts once everything above is in place
};

}  // namespace trelvik::backend
