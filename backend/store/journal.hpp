#pragma once
// The store's journal ("vault.journal"): each write since the last whole file as one
// sealed record, so that a write costs what it changes. Pure: framing, checking and
// applying; the store does the reading and writing.
//
// The file: a magic of four bytes naming its format, then 16 random bytes naming this
// journal (a new name with every whole file written, so another process sees a rewrite
// even where size, inode and time stamp stay the same), then (format "TRJ2") the count of
// frames written so far (8 bytes, little-endian; renewed with every append, so that a
// journal cut back to an earlier record is seen), then one frame per record.
// "TRJ2", the format written:
//   length (4 bytes, little-endian) | length tag (8 bytes) | the record sealed to the store
//   key (length bytes) | HMAC-SHA256 (32 bytes) over the journal's name, the length and
//   the sealed bytes.
// The length tag is the start of an HMAC over the journal's name and the length alone, so
// that a damaged length is seen as damage at once instead of passing for a record whose
// write was cut off. "TRJ1", written by earlier versions and still read and appended to
// until the next whole file: the same without the count and the length tag.
// Both MACs are under a key derived from the store key.
// A record's text: {"follows":R,"keep":bool,"ops":[…],"revision":R+1}: the revision
// it follows, whether the state before it is kept as the previous version, and the
// operations of RecordCache::update.
//
// The whole file names the journal that belongs to it (bind_journal), so that a journal
// that is missing or belongs to another file is refused rather than read as "no changes".
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "backend/json.hpp"
#include "backend/records/id_index.hpp"
#include "backend/store/record_cache.hpp"
#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

using JournalName = std::array<std::uint8_t, 16>;
using JournalMacKey = std::array<std::uint8_t, 32>;

enum class JournalFormat : std::uint8_t { Untagged = 1, Tagged = 2 };
struct JournalHeader {
    JournalName name{};
    JournalFormat format = JournalFormat::Tagged;
    friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
    // Where its first frame begins.
    std::size_t size() const noexcept { return format == JournalFormat::Tagged ? 28 : 20; }
};
// The header of a new journal, and the most any header takes.
inline constexpr std::size_t kJournalHeaderSize = 28;
// Where the count of frames stands in a tagged journal's header.
inline constexpr std::size_t kJournalCountAt = 20;
using JournalCount = std::array<std::uint8_t, 8>;
JournalCount journal_count_field(std::uint64_t frames);
// The count of frames a journal's header records; nullopt for an untagged journal.
std::optional<std::uint64_t> journal_frames_recorded(std::span<const std::uint8_t> bytes, const JournalHeader& journal);

JournalName new_journal_name();
// The header of a new journal, in the format written, recording no frames.
std::vector<std::uint8_t> journal_header(const JournalName& name);
// nullopt when the bytes do not start with a whole journal header.
std::optional<JournalHeader> read_journal_header(std::span<const std::uint8_t> bytes);

JournalMacKey journal_mac_key(std::string_view store_key);
// One frame around a sealed record, appended to `out`.
void append_journal_frame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> sealed,
                          const JournalHeader& journal, const JournalMacKey& key);

struct JournalScan {
    std::vector<std::span<const std::uint8_t>> sealed;  // the records whose frame holds, in order
    std::size_t good_end = 0;                           // the offset after the last of them
    // What follows them is the write of one more record, cut off (a prefix of its frame,
    // or its frame with blocks that never reached the disk and read as zeros): it is dropped.
    bool torn = false;
    // Anything else: nothing may be applied.
    bool damaged = false;
};
// Reads the frames of `bytes` (the whole file) from `from`, which is the header's end or
// the end of a frame read before. Only the last write can have been cut off, so bytes
// that do not hold a frame count as torn only when no whole frame follows them.
JournalScan scan_journal(std::span<const std::uint8_t> bytes, std::size_t from, const JournalHeader& journal,
                         const JournalMacKey& key);

// The whole file's binding to its journal: a member of the document's text, written with
// every whole file and taken out again when the file is read.
inline constexpr std::string_view kJournalBindingMember = "journal";
// Adds the binding to the text of a document ("{…}").
void bind_journal(JsonText& document_text, const JournalName& name);
struct JournalBinding {
    bool present = false;  // files written by earlier versions name no journal
    bool valid = true;
    JournalName name{};
};
// Removes the binding from a document read from a whole file.
JournalBinding take_journal_binding(Json& doc);

// The text of a record.
void write_journal_record(JsonText& out, std::int64_t follows, bool keep, const JsonText& ops);

struct JournalRecord {
    std::int64_t follows = 0, revision = 0;
    bool keep = false;
};
// The record's header members; nullopt when the text is not a record.
std::optional<JournalRecord> read_journal_record(const Json& record);
// Applies the record's operations to doc and sets its revision; adds what they changed to
// `change` (for the record cache). False, with doc in an unknown state, when an
// operation does not fit the document. `ids`, when given, finds the records of doc's
// lists and is told of every change made to them (one index for a whole replay).
bool apply_journal_record(Json& doc, const Json& record, DocChange& change, IdIndex* ids = nullptr);
// The same for a record of the caller's own: its values move into doc.
bool apply_journal_record(Json& doc, Json&& record, DocChange& change, IdIndex* ids = nullptr);

// The German texts of the journal.
inline constexpr const char* kJournalDamagedText =
    "Das Änderungsprotokoll des Tresors (vault.journal) ist vor seinem letzten Eintrag beschädigt. Der Tresor wird "
    "nicht geöffnet, damit keine gespeicherte Änderung verloren geht oder falsch angewendet wird; auf der Festplatte "
    "wurde nichts verändert. Bitte eine Sicherung wiederherstellen.";
inline constexpr const char* kJournalMissingText =
    "Das Änderungsprotokoll des Tresors (vault.journal) fehlt. Es enthält die Änderungen seit dem letzten "
    "vollständigen Speichern der Tresordatei (vault.age); ohne es gingen bestätigte Änderungen verloren. Der Tresor "
    "wird nicht geöffnet; auf der Festplatte wurde nichts verändert. Bitte die Datei vault.journal zurücklegen oder "
    "eine Sicherung wiederherstellen.";
inline constexpr const char* kJournalForeignText =
    "Das Änderungsprotokoll des Tresors (vault.journal) gehört nicht zur Tresordatei vault.age (es stammt von einem "
    "anderen oder älteren Stand); mit ihm gingen bestätigte Änderungen verloren. Der Tresor wird nicht geöffnet; auf "
    "der Festplatte wurde nichts verändert. Bitte die zugehörige Datei vault.journal zurücklegen oder eine Sicherung "
    "wiederherstellen.";
inline constexpr const char* kJournalTornText =
    "Der letzte Eintrag im Änderungsprotokoll des Tresors war unvollständig (das Programm wurde beim Speichern "
    "beendet) und wurde verworfen. Diese Änderung war noch nicht bestätigt; alle bestätigten Änderungen sind "
    "erhalten.";

}  // namespace trelvik::backend
